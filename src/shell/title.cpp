#include "shell/title.h"

#include <cinttypes>
#include <cstdio>

name_place place_name(int name_len, int title_len, int banner_len)
{
    // The room keeps a blank after the title and one before the banner, so that the name
    // never reads as part of either.
    const int room_first = title_len + 1;
    const int room_last = TITLE_WIDTH - banner_len - 2;
    const int room = room_last - room_first + 1;
    if (room <= ELLIPSIS_LEN)
        return {room_first, name_len, false};
    if (name_len > room)
        return {room_first, name_len - (room - ELLIPSIS_LEN), true};
    int column = 40 - name_len / 2;
    if (column < room_first)
        column = room_first;
    if (column + name_len - 1 > room_last)
        column = room_last - name_len + 1;
    return {column, 0, false};
}

std::string options_banner(bool read_only, std::int64_t base)
{
    std::string banner = read_only ? "read-only" : "";
    if (base != 0) {
        char hex[20];  // 16 digits at most
        (void)std::snprintf(hex, sizeof hex, "%" PRIX64, static_cast<std::uint64_t>(base));
        banner += (read_only ? ", base " : "base ") + std::string(hex);
    }
    return banner;
}
