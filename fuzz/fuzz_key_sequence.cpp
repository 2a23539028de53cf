// The key reader's sequences over any bytes a terminal might send: the bytes are cut into
// sequences and keys of their own, none lost or taken twice; what is kept of a sequence is
// its first keys, up to the bound; a pause ends whatever has begun; only a whole
// sequence that was kept whole can be a report or a paste's mark; and no report holds a
// control code, such as the escape that starts a paste's mark behind it. The first byte chooses
// the locale (UTF-8 or not) and whether curses named a mouse report's start.
#include "fuzz_check.h"
#include "terminal/key_sequence.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const char* mouse_start = (data[0] & 2) != 0 ? "\x1b[M" : "\x1b[<";
    std::vector<int> keys(data + 1, data + size);
    keys.push_back(NO_KEY);  // the pause after the last byte

    std::size_t at = 0;
    std::size_t taken = 0;  // keys that were the first of a sequence, part of one, or a key of their own
    while (at < keys.size() && keys[at] != NO_KEY) {
        const int first = keys[at++];
        ++taken;
        escape_state state = sequence_start(first, mouse_start, utf8);
        if (state.form == escape_form::none)
            continue;
        sequence_keys seq;
        keep_key(seq, first);
        std::size_t length = 1;
        for (;;) {
            FUZZ_CHECK(at < keys.size(), "a sequence ran past the pause that ends every sequence");
            const int key = keys[at];
            const escape_next next = escape_sequence_step(state, key);
            if (next.step == escape_step::not_part) {
                seq.stopped_short = true;
                break;
            }
            FUZZ_CHECK(key != NO_KEY, "a pause was taken as part of a sequence");
            keep_key(seq, key);
            ++at;
            ++taken;
            ++length;
            if (next.step == escape_step::ends)
                break;
            state = next.state;
        }
        FUZZ_CHECK(seq.count >= 1 && seq.count <= MAX_SEQUENCE_LENGTH, "kept %d keys", seq.count);
        FUZZ_CHECK(seq.cut == (length > static_cast<std::size_t>(MAX_SEQUENCE_LENGTH)),
                   "%zu keys, %d kept, cut %d", length, seq.count, seq.cut ? 1 : 0);
        for (int k = 0; k < seq.count; ++k)
            FUZZ_CHECK(seq.keys[static_cast<std::size_t>(k)] == keys[at - length + static_cast<std::size_t>(k)],
                       "kept key %d is not the one taken", k);
        const sequence_kind kind = classify_sequence(seq);
        FUZZ_CHECK(kind == sequence_kind::key || !seq.cut, "a sequence past the cut was taken for a report or a mark");
        FUZZ_CHECK(kind == sequence_kind::key || !seq.stopped_short,
                   "a sequence that stopped short was taken for a report or a mark");
        for (int k = 1; k < seq.count && kind == sequence_kind::report; ++k)
            FUZZ_CHECK(seq.keys[static_cast<std::size_t>(k)] >= 0x20, "a report holds the control code %d",
                       seq.keys[static_cast<std::size_t>(k)]);
    }
    FUZZ_CHECK(taken == keys.size() - 1, "%zu of %zu keys taken", taken, keys.size() - 1);
    return 0;
}
