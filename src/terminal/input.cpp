#include "terminal/key_sequence.h"
#include "terminal/screen.h"
#include "terminal/signals.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

constexpr int KEY_BACKSPACE_ASCII = 8;  // Ctrl-H
constexpr int KEY_DEL_ASCII = 127;      // what most terminals send for Backspace
constexpr int EMPTY_WAKE_NAP_MS = 10;   // the pause before waiting again on input that brought no key
// Codes that never leave the key reader.
constexpr int PASTE_START_MARK = KEY_UNKNOWN_SEQUENCE + 1;  // the mark before pasted text
constexpr int PASTE_END_MARK = KEY_UNKNOWN_SEQUENCE + 2;    // the mark after it
constexpr int NOT_A_KEY = KEY_UNKNOWN_SEQUENCE + 3;         // a report the terminal sent on its own
constexpr std::size_t READ_AHEAD_SIZE = 65536;  // room for the bytes of a paste read past curses at once
constexpr int KEY_STRING_ROOM = 64;             // bytes of a key the description names, at most, that
                                                // are looked for among the bytes read ahead
constexpr int PUT_BACK_ROOM = 4;                // keys put back at most before one is taken again

static std::int64_t now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// How long the rest of a sequence may take: curses' escape delay, which ESCDELAY set at the
// start and nothing changes in the run. Read once, since a paste asks for it every byte.
static int escape_delay()
{
    static const int delay = get_escdelay();
    return delay;
}

// Whether the terminal has bytes that curses has not read yet.
static bool terminal_has_unread_bytes()
{
    int count = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &count) == 0 && count > 0;
}

static bool inside_paste = false;  // a paste's start mark came and its end has not yet

static bool paste_typed = false;       // characters of the paste under way were handed on as typed
static bool paste_bell_rung = false;   // the paste under way has rung the bell for a refused key

static void learn_plain_in_paste();

// A start mark inside a paste goes on with the same paste.
static void begin_paste()
{
    if (inside_paste)
        return;
    learn_plain_in_paste();
    inside_paste = true;
    paste_typed = false;
    paste_bell_rung = false;
}

bool paste_under_way()
{
    return inside_paste;
}

void refuse_key()
{
    if (inside_paste && paste_bell_rung)
        return;
    paste_bell_rung = inside_paste;
    beep();
}

// Curses reads the terminal a byte at a time and waits after each; a paste of megabytes
// is read here instead, in large reads, once curses holds none of its bytes. Those bytes,
// and whatever came after the paste with them, are handed on from here before curses is
// asked again, so that curses never holds a byte that came after them.
static unsigned char read_ahead[READ_AHEAD_SIZE];
static std::size_t ahead_from = 0;  // the next byte read ahead to hand on
static std::size_t ahead_to = 0;    // the end of the bytes read ahead
// The bytes read ahead before this one were there when the signals were last looked at
// and none waited: a paste's plain bytes up to here go on without another look.
static std::size_t looked_to = 0;
// Curses is known to hold no byte of the terminal's: it found nothing when last asked, or
// the paste's start mark left it nothing. False from the moment it hands on a key.
static bool curses_holds_nothing = false;

// Keys the reader took and gave back, to be taken first again, the last given back first.
static int put_back_keys[PUT_BACK_ROOM];
static int put_back_count = 0;

static void put_back(int key)
{
    // One key is given back before the next is taken; the room is there to spare.
    if (put_back_count < PUT_BACK_ROOM)
        put_back_keys[put_back_count++] = key;
}

// Reads what the terminal has into the bytes read ahead, after a wait of at most wait_ms
// for it to come. False when nothing came; errno then tells a read that failed.
static bool read_ahead_more(int wait_ms)
{
    if (wait_ms > 0) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, wait_ms) <= 0)
            return false;
    }
    // A read only where the terminal has bytes, so that it never waits.
    if (!terminal_has_unread_bytes())
        return false;
    looked_to = 0;
    if (ahead_from == ahead_to) {
        ahead_from = 0;
        ahead_to = 0;
    } else if (ahead_to == sizeof read_ahead) {
        // Only the start of a key is left, a few bytes: they go to the front.
        std::memmove(read_ahead, read_ahead + ahead_from, ahead_to - ahead_from);
        ahead_to -= ahead_from;
        ahead_from = 0;
    }
    const ssize_t got = read(STDIN_FILENO, read_ahead + ahead_to, sizeof read_ahead - ahead_to);
    if (got <= 0)
        return false;
    ahead_to += static_cast<std::size_t>(got);
    return true;
}

// Whether some key of the terminal description begins with the byte. Looked up once for
// every byte: the description stays for the run, and a paste asks for every byte.
static bool begins_a_described_key(unsigned char byte)
{
    static const auto begins = [] {
        std::array<bool, 256> table{};
        for (int b = 1; b < 256; ++b) {
            const char text[2] = {static_cast<char>(b), '\0'};
            table[static_cast<std::size_t>(b)] = key_defined(text) != 0;
        }
        return table;
    }();
    return begins[byte];
}

// The bytes a paste hands on as they are: those that begin no key of the description and
// no sequence of the reader's own. Learnt as each paste begins, from the description's
// table, so that a paste's bytes each cost one look.
static std::array<bool, 256> plain_in_paste{};

static void learn_plain_in_paste()
{
    for (int b = 0; b < 256; ++b)
        plain_in_paste[static_cast<std::size_t>(b)] =
            starts_no_sequence(b) && !begins_a_described_key(static_cast<unsigned char>(b));
}

// The next key of the bytes read ahead, made as curses makes keys of the bytes it reads:
// bytes that the terminal description binds to a key are that key, waiting up to the
// escape delay for each of them after the first; any other byte is a key of its own.
// *waited is how long it waited.
static int key_read_ahead(std::int64_t* waited)
{
    if (!begins_a_described_key(read_ahead[ahead_from]))
        return read_ahead[ahead_from++];
    char text[KEY_STRING_ROOM + 1];
    std::size_t n = 0;
    while (n < KEY_STRING_ROOM) {
        if (ahead_from + n == ahead_to) {
            const std::int64_t asked = now_ms();
            const bool more = read_ahead_more(escape_delay());
            *waited += now_ms() - asked;
            if (!more)
                break;
        }
        const unsigned char byte = read_ahead[ahead_from + n];
        // No key of the description holds a NUL.
        if (byte == 0)
            break;
        text[n++] = static_cast<char>(byte);
        text[n] = '\0';
        const int key = key_defined(text);
        if (key > 0) {
            ahead_from += n;
            return key;
        }
        // 0: no key starts so; negative: the start of a longer key.
        if (key == 0)
            break;
    }
    return read_ahead[ahead_from++];
}

// The next key as it is there now, or ERR: a key given back, the bytes read ahead, then,
// inside a paste while curses holds none of the terminal's bytes, the terminal itself,
// and otherwise curses. *waited is how long it waited for the rest of a key: the clock
// is read only around what may wait, since a paste asks for a key a byte.
static int take_key(std::int64_t* waited)
{
    *waited = 0;
    if (put_back_count > 0)
        return put_back_keys[--put_back_count];
    if (ahead_from < ahead_to)
        return key_read_ahead(waited);
    if (inside_paste && curses_holds_nothing)
        return read_ahead_more(0) ? key_read_ahead(waited) : ERR;
    const std::int64_t asked = now_ms();
    const int key = wgetch(stdscr);
    *waited = now_ms() - asked;
    // Curses answers ERR with nothing read only when it holds nothing either.
    curses_holds_nothing = key == ERR && errno == 0;
    return key;
}

// The terminal said it had input, yet curses found no key: what was there was taken
// meanwhile (a stop drops what was typed before it). Only a terminal that still says so
// with nothing to read has reached the end of its input, as a read of it would find.
// Otherwise the wait goes on a moment later, not at once, so that a terminal that keeps
// saying so costs no processor time.
static void after_a_wake_without_a_key()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) > 0 && (terminal_gone(in.revents) || !terminal_has_unread_bytes()))
        end_for_lost_terminal();
    poll(nullptr, 0, EMPTY_WAKE_NAP_MS);
}

// How a wait for a key treats what comes in the meantime.
enum class key_wait {
    key,       // a key of its own: a change of size is a key, the interrupt key nothing
    sequence,  // the rest of a sequence: a change of size waits until the key is whole,
               // the interrupt or quit key ends the wait
    sent_whole,  // the rest of a sequence that the terminal sends whole (one in a paste,
                 // the raw bytes of a mouse report): as for a sequence, but the interrupt
                 // does not end the wait, since nobody typed those bytes
};

// One key as curses gives it (see take_key), waiting at most wait_ms (no limit when
// negative); NO_KEY when none came in time. Curses is asked only for what it has at
// once, and the wait is done here, so that a signal that ends the program ends it while
// it waits. *took is how long curses itself took over the key (its own wait after an
// escape byte).
static int next_key(int wait_ms, key_wait mode, std::int64_t* took = nullptr)
{
    std::int64_t deadline = -1;  // set at the first wait: a key at hand needs no clock
    bool terminal_ready = false;
    for (;;) {
        act_on_signals();
        bool cut = false;  // the interrupt ended the wait: only what curses holds is taken
        if (mode == key_wait::key) {
            if (take_resize())
                return KEY_RESIZE;
            // Only an interrupt while curses waits after an escape byte cuts the sequence.
            forget_interrupt();
        } else if (mode == key_wait::sequence && interrupt_came()) {
            // What curses read before the interrupt still belongs to the sequence; what
            // the terminal has beyond that may have been typed after it.
            if (terminal_has_unread_bytes())
                return NO_KEY;
            cut = true;
        }
        errno = 0;
        std::int64_t waited = 0;
        int key = take_key(&waited);
        if (took != nullptr)
            *took = waited;
        if (key != ERR) {
            // The interrupt came while curses read this key, which may have been typed after it.
            if (mode == key_wait::sequence && !cut && interrupt_came()) {
                put_back(key);
                return NO_KEY;
            }
            return key;
        }
        if (cut)
            return NO_KEY;
        if (errno == EINTR) {
            terminal_ready = false;
            continue;
        }
        // A read of a terminal that is gone fails; one that only said it had input may not be gone.
        if (errno == EIO)
            end_for_lost_terminal();
        if (terminal_ready)
            after_a_wake_without_a_key();
        int left = -1;
        if (wait_ms >= 0) {
            if (deadline < 0)
                deadline = now_ms() + wait_ms;
            left = static_cast<int>(deadline - now_ms());
            if (left <= 0)
                return NO_KEY;
        }
        terminal_ready = wait_for_terminal(left);
    }
}

// What the terminal description says a mouse report starts with; null when it names none.
// Looked up once: the description stays for the run, and a paste asks for every byte.
static const char* mouse_report_start()
{
    static const char* const start = terminal_string("kmous");
    return start;
}

// Whether the locale's characters are UTF-8: main sets up the locale's character type
// before the screen, and it stays for the run.
static bool keys_in_utf8()
{
    static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return utf8;
}

// The key the terminal description binds to the bytes of a sequence, 0 for none. Curses
// finds it itself while the bytes come together; this finds it when they came apart (a
// signal cut curses' wait short, a new window size came between them).
static int described_key(const sequence_keys& seq)
{
    if (seq.cut || seq.count < 2)
        return 0;
    char text[MAX_SEQUENCE_LENGTH + 1];
    for (int k = 0; k < seq.count; ++k) {
        const int key = seq.keys[static_cast<std::size_t>(k)];
        // A curses key code or a NUL in it: no string of the description.
        if (key <= 0 || key > 0xFF)
            return 0;
        text[k] = static_cast<char>(key);
    }
    text[seq.count] = '\0';
    // Negative when the bytes are only the start of a key's.
    return std::max(key_defined(text), 0);
}

// Whether curses may hold bytes that came after a sequence it handed on. It reads on past
// a byte only while the bytes so far are the start of a key the terminal description
// names, to see whether the key comes: so only where a part of the sequence that ends
// with its last byte is such a start.
static bool curses_may_hold_bytes_after(const sequence_keys& seq)
{
    char text[MAX_SEQUENCE_LENGTH + 1];
    for (int from = 0; from < seq.count; ++from) {
        int n = 0;
        for (int k = from; k < seq.count; ++k) {
            const int key = seq.keys[static_cast<std::size_t>(k)];
            // A curses key code or a NUL: no bytes that could tell.
            if (key <= 0 || key > 0xFF)
                return true;
            text[n++] = static_cast<char>(key);
        }
        text[n] = '\0';
        if (key_defined(text) < 0)
            return true;
    }
    return seq.cut;
}

// What a whole sequence hands on: the key the description names for it, one
// KEY_UNKNOWN_SEQUENCE, a paste's mark, or NOT_A_KEY for a report. A sequence that never
// got past its first key is that key.
static int key_of_sequence(const sequence_keys& seq)
{
    const int described = described_key(seq);
    if (described > 0)
        return described;
    switch (classify_sequence(seq)) {
    case sequence_kind::report:
        return NOT_A_KEY;
    case sequence_kind::paste_start:
        return PASTE_START_MARK;
    case sequence_kind::paste_end:
        return PASTE_END_MARK;
    case sequence_kind::key:
        break;
    }
    // Curses' mouse key with no whole report behind it is no key curses means.
    return seq.count == 1 && seq.keys[0] != KEY_MOUSE ? seq.keys[0] : KEY_UNKNOWN_SEQUENCE;
}

// One key as the user pressed it, or one sequence as the terminal sent it (see
// key_of_sequence), waiting at most wait_ms for its first key (no limit when negative);
// NO_KEY when none came in time. A change of size while the rest of a sequence is
// awaited comes as KEY_RESIZE after the sequence.
static int read_sequence(int wait_ms)
{
    std::int64_t took = 0;
    const int first = next_key(wait_ms, key_wait::key, &took);
    if (starts_no_sequence(first))
        return first;
    escape_state state = sequence_start(first, mouse_report_start(), keys_in_utf8());
    if (state.form == escape_form::none)
        return first;
    sequence_keys seq;
    keep_key(seq, first);
    // Curses has waited the escape delay for the byte after an escape, unless a signal
    // cut its wait short: then the rest of the delay is waited for here. The rest of a
    // sequence, and the byte after an 8-bit introducer or a UTF-8 lead, get the whole delay.
    int wait = escape_delay();
    if (first == KEY_ESCAPE)
        wait = took >= wait ? 0 : wait - static_cast<int>(took);
    for (;;) {
        const bool sent_whole = inside_paste || state.form == escape_form::mouse_raw;
        const int next = next_key(wait, sent_whole ? key_wait::sent_whole : key_wait::sequence);
        const escape_next step = escape_sequence_step(state, next);
        if (step.step == escape_step::not_part) {
            if (next != NO_KEY)
                put_back(next);
            seq.stopped_short = true;
            return key_of_sequence(seq);
        }
        keep_key(seq, next);
        if (step.step == escape_step::ends) {
            const int key = key_of_sequence(seq);
            // From the start of a paste on the terminal is read past curses, once curses
            // holds nothing that came after the mark.
            if (key == PASTE_START_MARK && !curses_may_hold_bytes_after(seq))
                curses_holds_nothing = true;
            return key;
        }
        state = step.state;
        wait = escape_delay();
    }
}

// A key or a sequence as read_sequence hands it on, the reports passed over: they are
// no keys, and the wait goes on as if they had not come.
static int read_whole_key(int wait_ms)
{
    for (;;) {
        const int key = read_sequence(wait_ms);
        if (key != NOT_A_KEY)
            return key;
    }
}

// Whether the key reader may take the next byte read ahead as it is, inside a paste: a
// plain byte that begins no key, with no key given back before it and nothing
// else waiting. A paste's characters come by the million, so these go past the key wait.
// The signals are looked at once for the bytes of a read: handing on a read's bytes
// takes well under a millisecond, and a signal that came meanwhile is taken after them.
static bool plain_byte_ahead()
{
    if (!inside_paste || put_back_count > 0 || ahead_from == ahead_to)
        return false;
    if (ahead_from >= looked_to) {
        if (signals_waiting())
            return false;
        looked_to = ahead_to;
    }
    return plain_in_paste[read_ahead[ahead_from]];
}

// Passes over the plain bytes of a paste read ahead at once, which no key of the paste
// could end; true when there were any.
static bool pass_over_pasted_characters()
{
    if (!plain_byte_ahead())
        return false;
    while (ahead_from != ahead_to && plain_in_paste[read_ahead[ahead_from]])
        ++ahead_from;
    return true;
}

// The next character of a paste under way where it is a plain byte read ahead: handed on
// at once. NO_KEY where the key must be read the long way (read_text_key).
static int pasted_character()
{
    if (!plain_byte_ahead())
        return NO_KEY;
    paste_typed = true;
    return read_ahead[ahead_from++];
}

// Passes over the rest of a paste, up to its end mark or, when that never comes, a pause
// of the escape delay. A new window size meanwhile comes after it. True when anything
// but the end came.
static bool skip_rest_of_paste()
{
    bool resized = false;
    bool keys = false;
    for (;;) {
        if (pass_over_pasted_characters())
            keys = true;
        const int key = read_whole_key(escape_delay());
        if (key == PASTE_END_MARK || key == NO_KEY)
            break;
        if (key == KEY_RESIZE)
            resized = true;
        else
            keys = true;
    }
    inside_paste = false;
    if (resized)
        put_back(KEY_RESIZE);
    return keys;
}

// A key for a command, or for a screen that any key ends: a whole paste is one key that
// is no command, and so is the rest of one that began where text was typed. A paste with
// nothing in it, or nothing left, is no key.
static int read_command_key()
{
    for (;;) {
        const int key = inside_paste ? PASTE_START_MARK : read_whole_key(-1);
        if (key == PASTE_START_MARK) {
            begin_paste();
            if (skip_rest_of_paste())
                return KEY_UNKNOWN_SEQUENCE;
        } else if (key != PASTE_END_MARK) {
            return key;
        }
    }
}

// A key for typed text: the characters of a paste come one by one as if typed, its marks
// are passed over. A paste whose end mark does not come ends at a pause of the escape
// delay. Once a paste whose characters were typed is over, KEY_RESIZE comes, for the
// caller to draw what it left undrawn meanwhile.
static int read_text_key()
{
    for (;;) {
        const int key = read_whole_key(inside_paste ? escape_delay() : -1);
        if (key == PASTE_START_MARK) {
            begin_paste();
        } else if (key == PASTE_END_MARK || key == NO_KEY) {
            const bool typed = inside_paste && paste_typed;
            inside_paste = false;
            if (typed)
                return KEY_RESIZE;
        } else {
            paste_typed = paste_typed || inside_paste;
            return key;
        }
    }
}

// While the terminal is too small for the layout only the notice is shown: q and Q quit,
// any other key rings the bell, and a size that fits again ends the wait.
static void wait_for_room()
{
    show_size_notice();
    for (;;) {
        int key = read_command_key();
        if (key == 'q' || key == 'Q')
            end_run(0);
        if (key != KEY_RESIZE) {
            beep();
            continue;
        }
        if (screen_fits()) {
            erase();
            return;
        }
        show_size_notice();
    }
}

// A key read the way `read` reads it, with the notice shown while the terminal is too small.
static int read_key_fitting(int (*read)())
{
    if (!screen_fits()) {
        wait_for_room();
        return KEY_RESIZE;
    }
    int key = read();
    if (key == KEY_RESIZE && !screen_fits())
        wait_for_room();
    return key;
}

int read_key()
{
    return read_key_fitting(read_command_key);
}

int read_typed_key()
{
    const int key = pasted_character();
    return key != NO_KEY ? key : read_key_fitting(read_text_key);
}

// Where character k of a line that starts at (y, x) stands: a long line runs on into
// the row below, as the terminal's own echo would.
static void move_to_char(int y, int x, int k)
{
    move(y + (x + k) / COLS, (x + k) % COLS);
}

// The prompt and the line typed so far, the cursor after them.
static void show_line(const char* prompt, const char* buf, int len)
{
    program_hooks().clear_prompt_row();
    printw("%s", prompt);
    int y = 0;
    int x = 0;
    getyx(stdscr, y, x);
    for (int k = 0; k < len; ++k) {
        move_to_char(y, x, k);
        addch(static_cast<chtype>(static_cast<unsigned char>(buf[k])));
    }
    move_to_char(y, x, len);
}

void read_line(const char* prompt, char* buf, int size)
{
    show_line(prompt, buf, 0);
    int len = 0;
    int y = 0;
    int x = 0;
    getyx(stdscr, y, x);
    int key = 0;
    for (;;) {
        // The line a paste types is sent once the paste is in, or after a resize.
        if (!paste_under_way() || key == KEY_RESIZE)
            refresh();
        key = read_typed_key();
        if (key == '\n' || key == '\r' || key == KEY_ENTER)
            break;
        if (key == KEY_RESIZE) {
            redraw_screen();
            show_line(prompt, buf, len);
            continue;
        }
        if (key == KEY_BACKSPACE || key == KEY_BACKSPACE_ASCII || key == KEY_DEL_ASCII) {
            if (len > 0) {
                --len;
                move_to_char(y, x, len);
                addch(' ');
                move_to_char(y, x, len);
            }
            continue;
        }
        // Only plain characters belong in a line; keys, control codes and a character
        // past the buffer's room are refused.
        if (key < 0x20 || key > 0x7E || len >= size - 1) {
            refuse_key();
            continue;
        }
        buf[len++] = static_cast<char>(key);
        move_to_char(y, x, len - 1);
        addch(static_cast<chtype>(key));
    }
    buf[len] = '\0';
    // The prompt's caller clears its own row; the rows a long line ran on into are cleared here.
    for (int row = y + 1; row <= y + (x + size) / COLS && row < LINES; ++row) {
        move(row, 0);
        clrtoeol();
    }
    move(y, x);
}

