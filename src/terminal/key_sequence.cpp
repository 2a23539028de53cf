#include "terminal/key_sequence.h"

#include <cstring>
#include <curses.h>

constexpr int FIRST_PRINTABLE = 0x20;     // the space
constexpr int LAST_PRINTABLE = 0x7E;      // the tilde
constexpr int FIRST_FINAL = 0x40;         // a CSI's final bytes run from @ to the tilde
constexpr int FIRST_PARAMETER = 0x30;     // parameter bytes: the digits, ; : < = > ?
constexpr int LAST_PARAMETER = 0x3F;
constexpr int FIRST_CONTINUATION = 0x80;  // a UTF-8 continuation byte is 10xxxxxx
constexpr int LAST_CONTINUATION = 0xBF;
constexpr int FIRST_LEAD = 0xC2;          // C0 and C1 would only start overlong forms
constexpr int FIRST_LEAD_OF_3 = 0xE0;     // leads of three bytes from here
constexpr int FIRST_LEAD_OF_4 = 0xF0;     // leads of four bytes from here
constexpr int LAST_LEAD = 0xF4;           // past it a character would lie beyond U+10FFFF
constexpr int MOUSE_PARAMETERS = 3;       // button, column and row of an SGR or urxvt report

// The continuation bytes a UTF-8 lead byte asks for; 0 for a byte that leads nothing.
static int continuation_bytes(int key)
{
    if (key < FIRST_LEAD || key > LAST_LEAD)
        return 0;
    if (key < FIRST_LEAD_OF_3)
        return 1;
    return key < FIRST_LEAD_OF_4 ? 2 : 3;
}

static bool is_8bit_string_start(int key)
{
    return key == KEY_DCS_8BIT || key == KEY_SOS_8BIT || key == KEY_OSC_8BIT || key == KEY_PM_8BIT ||
           key == KEY_APC_8BIT;
}

// Where the locale is UTF-8, the bytes 80 to 9F are parts of characters, never the
// 8-bit forms of ESC and a byte.
static escape_state start_of_byte(int key, bool utf8)
{
    if (utf8) {
        const int more = continuation_bytes(key);
        return more > 0 ? escape_state{escape_form::utf8, more} : escape_state{};
    }
    if (key == KEY_CSI_8BIT)
        return {escape_form::csi_first};
    if (key == KEY_SS3_8BIT)
        return {escape_form::ss3};
    if (is_8bit_string_start(key))
        return {escape_form::string};
    return {};
}

static escape_state first_state(int key, const char* mouse_start, bool utf8)
{
    if (key == KEY_ESCAPE)
        return {escape_form::start};
    if (key == KEY_MOUSE) {
        // Curses has taken the report's start: ESC [ M before three raw bytes, or the SGR
        // form's ESC [ < before parameters and a final M or m.
        const std::size_t len = mouse_start != nullptr ? std::strlen(mouse_start) : 0;
        if (len > 0 && mouse_start[len - 1] == 'M')
            return {escape_form::mouse_raw, MOUSE_RAW_BYTES};
        return {escape_form::csi};
    }
    if (key >= FIRST_CONTINUATION && key <= 0xFF)
        return start_of_byte(key, utf8);
    return {};
}

bool starts_no_sequence(int key)
{
    return key != KEY_ESCAPE && (key < FIRST_CONTINUATION || (key > 0xFF && key != KEY_MOUSE));
}

escape_state sequence_start(int key, const char* mouse_start, bool utf8)
{
    escape_state state = first_state(key, mouse_start, utf8);
    state.utf8 = utf8;
    return state;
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

// The raw bytes of a report, or the continuation bytes of a character: the last of the
// count ends it.
static escape_next counted(escape_state state)
{
    if (--state.raw_left == 0)
        return {escape_step::ends, state};
    return goes_on(state, state.form);
}

escape_next escape_sequence_step(escape_state state, int key)
{
    const bool printable = key >= FIRST_PRINTABLE && key <= LAST_PRINTABLE;
    const escape_next ends{escape_step::ends, state};
    const escape_next not_part{escape_step::not_part, state};
    if (key == NO_KEY)
        return not_part;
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
        if (key == KEY_BEL || (key == KEY_ST_8BIT && !state.utf8))
            return ends;
        return goes_on(state, key == KEY_ESCAPE ? escape_form::string_escape : escape_form::string);
    case escape_form::string_escape:
        if (key == '\\')
            return ends;
        return goes_on(state, key == KEY_ESCAPE ? escape_form::string_escape : escape_form::string);
    case escape_form::mouse_raw:
        // A report's bytes are 32 plus a value: a control code, an escape among them, is
        // the start of whatever comes next (a paste's mark), never a part of the report.
        if (key < FIRST_PRINTABLE || key > 0xFF)
            return not_part;
        return counted(state);
    case escape_form::utf8:
        if (key < FIRST_CONTINUATION || key > LAST_CONTINUATION)
            return not_part;
        return counted(state);
    }
    return not_part;
}

void keep_key(sequence_keys& seq, int key)
{
    if (seq.count < MAX_SEQUENCE_LENGTH)
        seq.keys[static_cast<std::size_t>(seq.count++)] = key;
    else
        seq.cut = true;
}

// Whether keys[0..n) are exactly three decimal numbers apart by semicolons.
static bool three_numbers(const int* keys, int n)
{
    int numbers = 1;
    bool digit_seen = false;
    for (int k = 0; k < n; ++k) {
        if (keys[k] >= '0' && keys[k] <= '9') {
            digit_seen = true;
        } else if (keys[k] == ';' && digit_seen) {
            ++numbers;
            digit_seen = false;
        } else {
            return false;
        }
    }
    return digit_seen && numbers == MOUSE_PARAMETERS;
}

static bool keys_are(const int* keys, int n, const char* text)
{
    const std::size_t len = std::strlen(text);
    if (static_cast<std::size_t>(n) != len)
        return false;
    for (std::size_t k = 0; k < len; ++k)
        if (keys[k] != static_cast<unsigned char>(text[k]))
            return false;
    return true;
}

// Where the bytes after a CSI's introducer begin; -1 when the sequence is no CSI.
static int csi_body(const sequence_keys& seq)
{
    if (seq.count >= 2 && seq.keys[0] == KEY_ESCAPE && seq.keys[1] == '[')
        return 2;
    if (seq.count >= 1 && seq.keys[0] == KEY_CSI_8BIT)
        return 1;
    return -1;
}

sequence_kind classify_sequence(const sequence_keys& seq)
{
    if (seq.stopped_short)
        return sequence_kind::key;
    if (seq.count > 0 && seq.keys[0] == KEY_MOUSE)
        return sequence_kind::report;
    const int from = csi_body(seq);
    if (seq.cut || from < 0 || from == seq.count)
        return sequence_kind::key;
    const int* body = seq.keys.data() + from;
    const int n = seq.count - from;
    if (body[0] == 'M')
        return n == 1 + MOUSE_RAW_BYTES ? sequence_kind::report : sequence_kind::key;
    if (keys_are(body, n, "I") || keys_are(body, n, "O"))
        return sequence_kind::report;
    if (keys_are(body, n, "200~"))
        return sequence_kind::paste_start;
    if (keys_are(body, n, "201~"))
        return sequence_kind::paste_end;
    // The parameters are body[0 .. n - 1), the final byte body[n - 1].
    const int final_byte = body[n - 1];
    const bool sgr = n > 1 && body[0] == '<' && (final_byte == 'M' || final_byte == 'm') &&
                     three_numbers(body + 1, n - 2);
    const bool urxvt = final_byte == 'M' && three_numbers(body, n - 1);
    return sgr || urxvt ? sequence_kind::report : sequence_kind::key;
}
