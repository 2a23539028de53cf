#include "terminal/end_wait.h"

bool main_line_has_time(int naps, int quiet_naps, bool writing_back, bool ending)
{
    if (writing_back)
        return naps < WRITE_LIMIT_NAPS;
    if (ending)
        return naps < ENDING_LIMIT_NAPS;
    return quiet_naps < END_GRACE_NAPS;
}
