// Loading, writing back and drawing the page.
#pragma once

int load_page();
void write_page();
void show_page(int count);
int reload_page();
