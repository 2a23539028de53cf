#include "page/editor_state.h"
#include "page/page.h"
#include "page/page_file.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curses.h>

constexpr int MESSAGE_SIZE = 128;  // room for a message with a system text, cut to fit

static int load_error = 0;      // errno of the last load that failed, 0 after one that did not
static bool status_up = false;  // whether the position status stands on the prompt row

void show_position_status()
{
    mvprintw(PROMPT_ROW, POS_COL, "Rel. Position : %08lX",
             static_cast<unsigned long>(static_cast<std::uint32_t>(ed.file_pos)));
    status_up = true;
}

bool position_status_shown()
{
    return status_up;
}

void forget_position_status()
{
    status_up = false;
}

void clear_prompt_row()
{
    move(PROMPT_ROW, 0);
    clrtoeol();
    forget_position_status();
}

int load_page_showing(bool show)
{
    show_position_status();
    // Shown before the file is touched, so a slow read leaves the position on the screen.
    if (show)
        refresh();
    ed.page_len = read_page_at(ed.file_fd, ed.file_pos, ed.page_buf, ed.file_base);
    load_error = ed.page_len < 0 ? errno : 0;
    // The page now is what the file holds: nothing in it is an unwritten change.
    std::memcpy(ed.loaded_buf, ed.page_buf, sizeof ed.loaded_buf);
    return ed.page_len;
}

int load_page()
{
    return load_page_showing(true);
}

file_reach reach_now()
{
    return {ed.start_base, known_size(ed.file_fd)};
}

window_place page_place()
{
    return {ed.file_base, ed.file_pos};
}

std::int64_t page_offset()
{
    return window_offset(ed.file_base, ed.file_pos);
}

static window_moved_hook window_moved = nullptr;  // see on_window_moved

void on_window_moved(window_moved_hook hook)
{
    window_moved = hook;
}

void move_page(window_place place)
{
    const bool moved = place.base != ed.file_base;
    ed.file_base = place.base;
    ed.file_pos = place.pos;
    if (moved && window_moved != nullptr)
        window_moved();
}

// "<what>: <the system's text for error>" on the message row.
static void show_failure(const char* what, int error)
{
    char text[MESSAGE_SIZE];
    // A long system text is cut to the buffer; the count is of no use here.
    (void)std::snprintf(text, sizeof text, "%s: %s", what, std::strerror(error));
    show_message(text);
}

void report_load_failure()
{
    if (ed.page_len < 0)
        show_failure("Read failed", load_error);
}

// Why W writes nothing when the name is not the open file's: it names another file or
// none, or it cannot be looked at, for the reason the system gives.
static void report_name_check(const name_check& name)
{
    if (name.error == 0) {
        show_message("File was replaced or removed: nothing written");
        return;
    }
    char text[MESSAGE_SIZE];
    // A long system text is cut to the buffer; the count is of no use here.
    (void)std::snprintf(text, sizeof text, "Cannot check the file's name: %s: nothing written",
                        std::strerror(name.error));
    show_message(text);
}

void write_page()
{
    if (ed.page_len <= 0 || ed.file_pos < 0)
        return;
    if (std::memcmp(ed.page_buf, ed.loaded_buf, static_cast<std::size_t>(ed.page_len)) == 0)
        return;
    // Bytes meant for the file that was opened must not land in one that took its name.
    name_check name = name_is_open_file(ed.file_path, ed.file_fd);
    if (!name.open_file) {
        report_name_check(name);
        return;
    }
    // An ending signal lets the writes and the sync under way finish; a stop waits for them.
    note_write_back(true);
    write_result result =
        write_changes_at(ed.file_fd, ed.file_pos, ed.page_buf, ed.loaded_buf, ed.page_len, ed.file_base);
    note_write_back(false);
    act_on_signals();
    // The bytes written are no longer marked as changed.
    if (result.written > 0)
        show_page(ed.page_len);
    if (result.error != 0) {
        show_failure("Write failed", result.error);
    } else if (result.past_end > 0) {
        char text[MESSAGE_SIZE];
        (void)std::snprintf(text, sizeof text, "File shrank: %d changed byte%s not written", result.past_end,
                            result.past_end == 1 ? "" : "s");
        show_message(text);
    }
}
