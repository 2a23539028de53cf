// Cursor cells and key meanings of the editors, free of the terminal.
#pragma once

constexpr int NON_DIGIT_FLAG = 0x2000;  // marks a key of code 0..255 that is no hex digit
constexpr int CELL_LAST = 15;           // last row and last column of the page

struct cell {
    int row;     // dump row, 0..15
    int column;  // byte within the row, 0..15
};

// The cell after c in reading order; the last cell is followed by the first.
cell advance_cell(cell c);

// Moves c one cell for an arrow key code. Returns false, leaving c as it was, when the
// key is no arrow or the move would leave the page.
bool move_cell(cell& c, int key, bool& at_edge);

// True for the keys the ASCII editor stores: the space to the tilde.
bool is_printable_key(int key);

// The value 0..15 of a hex digit key (either case), or -1 for any other key.
int hex_digit_value(int key);

// What a key that is no digit hands back from the cell input: curses key codes above 255
// unchanged, any other code with NON_DIGIT_FLAG set (a lower-case letter first made upper case).
int non_digit_result(int key);

// The key that edit_hex acts on for a result of the cell input that is no complete byte.
int key_of_result(int result);

// Where the input of one hex cell takes its keys from, and what it does with the first
// digit. The editor reads the keys from the terminal and shows the half-typed byte. Any
// callables: a template, so that the calls cost nothing for each digit of a long paste.
template <class NextKey, class PutHigh>
struct hex_cell_keys {
    NextKey next_key;  // int(int digit): the next key, the cursor on digit 0 or 1 of the cell
    PutHigh put_high;  // void(int high): the first digit's value times 16, for the cell at once
};

// Spelled out for compilers that deduce no aggregate's arguments (clang before 17).
template <class NextKey, class PutHigh>
hex_cell_keys(NextKey, PutHigh) -> hex_cell_keys<NextKey, PutHigh>;

// The two-digit input of one hex cell: the first digit goes into the cell at once as its
// high half, the second completes the byte. Returns the byte 0..255, or for a key that
// is no digit (first or second) non_digit_result of it, without reading further.
template <class NextKey, class PutHigh>
int read_hex_cell(const hex_cell_keys<NextKey, PutHigh>& keys)
{
    int value = 0;
    for (int digits = 0; digits < 2; ++digits) {
        int key = keys.next_key(digits);
        int digit = key > 255 ? -1 : hex_digit_value(key);
        if (digit < 0)
            return non_digit_result(key);
        if (digits == 0) {
            value = digit * 16;
            keys.put_high(value);
        } else {
            value += digit;
        }
    }
    return value;
}
