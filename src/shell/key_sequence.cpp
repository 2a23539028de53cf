/*
 * Follows a terminal escape sequence key by key, telling which keys belong to it and where it
 * ends. sequence_start picks the form from the first key; escape_sequence_step then takes that
 * state with each later key and answers goes on, ends or not part. No state is kept here, so the
 * caller must pass the returned one back with the next key.
 */
#include "shell/key_sequence.h"

#include <cstring>
#include <curses.h>

constexpr int FIRST_PRINTABLE = 0x20;  // the space
constexpr int LAST_PRINTABLE = 0x7E;   // the tilde
constexpr int FIRST_FINAL = 0x40;      // a CSI's final bytes run from @ to the tilde
constexpr int FIRST_PARAMETER = 0x30;  // parameter bytes: the digits, ; : < = > ?
constexpr int LAST_PARAMETER = 0x3F;

escape_state sequence_start(int key, const char* mouse_start)
{
    switch (key) {
    case KEY_ESCAPE:
        return {escape_form::start};
    case KEY_CSI_8BIT:
        return {escape_form::csi_first};
    case KEY_SS3_8BIT:
        return {escape_form::ss3};
    case KEY_MOUSE: {
        // Curses has taken the report's start: ESC [ M before three raw bytes, or the SGR
        // form's ESC [ < before parameters and a final M or m.
        const std::size_t len = mouse_start != nullptr ? std::strlen(mouse_start) : 0;
        // A null or empty start falls through to csi. That is not csi_first, so an M straight
        // after it is a final byte and opens no raw bytes.
        if (len > 0 && mouse_start[len - 1] == 'M')
            return {escape_form::mouse_raw, 1, MOUSE_RAW_BYTES};
        return {escape_form::csi};
    }
    default:
        return {escape_form::none};
    }
}

static bool is_string_start(int key)
{
    return key == ']' || key == 'P' || key == '_' || key == '^' || key == 'X';
}

static escape_next goes_on(escape_state state, escape_form form)
{
    state.form = form;
    return {escape_step::goes_on, state};
}

// The step for the form alone, before the bound on the length.
static escape_next step_in_form(escape_state state, int key)
{
    const bool printable = key >= FIRST_PRINTABLE && key <= LAST_PRINTABLE;
    const escape_next ends{escape_step::ends, state};
    const escape_next not_part{escape_step::not_part, state};
    switch (state.form) {
    case escape_form::none:
        return not_part;
    case escape_form::start:
        if (!printable)
            return not_part;
        if (key == '[')
            return goes_on(state, escape_form::csi_first);
        if (key == 'O')
            return goes_on(state, escape_form::ss3);
        if (is_string_start(key))
            return goes_on(state, escape_form::string);
        return ends;
    // M opens raw bytes only straight after the bracket: in ESC [ 5 M the 5 has already moved the
    // form to csi, where M is final.
    case escape_form::csi_first:
        if (key == 'M') {
            state.raw_left = MOUSE_RAW_BYTES;
            return goes_on(state, escape_form::mouse_raw);
        }
        [[fallthrough]];
    case escape_form::csi:
        // Parameter bytes 0x30..0x3F and intermediate bytes 0x20..0x2F; 0x40..0x7E is final.
        if (!printable)
            return not_part;
        return key < FIRST_FINAL ? goes_on(state, escape_form::csi) : ends;
    case escape_form::ss3:
        if (!printable)
            return not_part;
        return key >= FIRST_PARAMETER && key <= LAST_PARAMETER ? goes_on(state, escape_form::ss3) : ends;
    case escape_form::string:
        if (key == KEY_BEL || key == KEY_ST_8BIT)
            return ends;
        return goes_on(state, key == KEY_ESCAPE ? escape_form::string_escape : escape_form::string);
    case escape_form::string_escape:
        if (key == '\\')
            return ends;
        return goes_on(state, key == KEY_ESCAPE ? escape_form::string_escape : escape_form::string);
    case escape_form::mouse_raw:
        if (--state.raw_left == 0)
            return {escape_step::ends, state};
        return goes_on(state, escape_form::mouse_raw);
    }
    return not_part;
}

escape_next escape_sequence_step(escape_state state, int key)
{
    // Answered before the form is looked at, because the string and raw mouse forms would take it
    // for one of their bytes.
    if (key == NO_KEY)
        return {escape_step::not_part, state};
    escape_next next = step_in_form(state, key);
    // Without this bound a string whose end never comes would swallow every later key. The key
    // that reaches the bound still belongs to the sequence and ends it.
    if (next.step == escape_step::goes_on && ++next.state.length >= MAX_SEQUENCE_LENGTH)
        next.step = escape_step::ends;
    return next;
}
