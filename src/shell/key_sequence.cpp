#include "shell/key_sequence.h"

escape_next escape_sequence_step(escape_state state, int key)
{
    const bool printable = key >= 0x20 && key <= 0x7E;
    if (!printable)
        return {escape_step::not_part, state};
    switch (state) {
    case escape_state::start:
        if (key == '[')
            return {escape_step::goes_on, escape_state::csi};
        if (key == 'O')
            return {escape_step::goes_on, escape_state::ss3};
        return {escape_step::ends, state};
    case escape_state::csi:
        // Parameter bytes 0x30..0x3F and intermediate bytes 0x20..0x2F; 0x40..0x7E is final.
        if (key < 0x40)
            return {escape_step::goes_on, state};
        return {escape_step::ends, state};
    case escape_state::ss3:
        return {escape_step::ends, state};
    }
    return {escape_step::not_part, state};
}
