// The page editors: overwriting bytes of the page by characters or by hex digits.
#pragma once

void edit_ascii();
void edit_hex();
int read_hex_byte(int row, int column);

struct cell;

// Shared by the two editors.
void begin_editing();                 // loads a missing page, shows the editors' prompt
void show_edit_prompt();              // the editors' prompt alone on the prompt row
void redraw_editing();                // the whole screen again after a change of its size
void end_editing();                   // clears the prompt row
void show_typed_page();               // the page after a typed byte, or after the paste it came in
void move_or_beep(cell& c, int key);  // an arrow's move, or the bell at the edge
