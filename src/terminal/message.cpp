#include "terminal/terminal.h"

#include <cstdint>
#include <ctime>
#include <curses.h>
#include <sys/time.h>

constexpr int MESSAGE_PAUSE = 2;            // changes of the seconds value a message stays
constexpr long CLOCK_POLL_NS = 10'000'000;  // sleep between reads of the clock, 10 ms

struct clock_time {
    std::int16_t hour;        // 0..23
    std::int16_t minute;      // 0..59
    std::int16_t second;      // 0..59, the field the pause watches
    std::int16_t hundredths;  // 0..99
};

void show_message(const char* text)
{
    beep();
    move(LINES - 1, 0);
    printw("%s", text);
    refresh();
    pause_seconds(MESSAGE_PAUSE);
    move(LINES - 1, 0);
    clrtoeol();
    refresh();
}

static void read_clock(clock_time* t)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    t->hour = static_cast<std::int16_t>(local.tm_hour);
    t->minute = static_cast<std::int16_t>(local.tm_min);
    t->second = static_cast<std::int16_t>(local.tm_sec);
    t->hundredths = static_cast<std::int16_t>(now.tv_usec / 10'000);
}

void pause_seconds(std::int16_t n)
{
    clock_time t{};
    read_clock(&t);
    std::int16_t last = t.second;
    const timespec nap{0, CLOCK_POLL_NS};
    for (std::int16_t count = 0; count < n; ++count) {
        // Sleep between reads so that the wait leaves the processor idle.
        do {
            nanosleep(&nap, nullptr);
            act_on_signals();
            read_clock(&t);
        } while (t.second == last);
        last = t.second;
    }
}

