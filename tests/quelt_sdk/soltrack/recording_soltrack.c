/* A user's sun-position library as a user writes one, in C from the
 * documented interface alone: it records every call and answers fixed
 * angles, so a test can see what the SDK hands over and what it reads back. */

#include <string.h>

struct Time {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    double second;
};

struct Location {
    double longitude;
    double latitude;
    double sinLatitude;
    double cosLatitude;
    double pressure;
    double temperature;
};

enum { kPositionElements = 18, kApparentAltitude = 14, kAzimuth = 15, kCallsKept = 8 };

struct RecordedCall {
    struct Time time;
    struct Location location;
    int flags[4];
    int positionWasZero;
};

static struct RecordedCall s_calls[kCallsKept];
static int s_callCount;

void SolTrack(struct Time time, struct Location location, double* position, int useDegrees, int useNorthEqualsZero,
              int computeRefrEquatorial, int computeDistance)
{
    struct RecordedCall* call = &s_calls[s_callCount % kCallsKept];
    int i;
    call->time = time;
    call->location = location;
    call->flags[0] = useDegrees;
    call->flags[1] = useNorthEqualsZero;
    call->flags[2] = computeRefrEquatorial;
    call->flags[3] = computeDistance;
    call->positionWasZero = 1;
    for (i = 0; i < kPositionElements; ++i)
        if (position[i] != 0.0)
            call->positionWasZero = 0;
    /* Every element marked, so a reader of the wrong one shows. */
    for (i = 0; i < kPositionElements; ++i)
        position[i] = 100.0 + i;
    position[kApparentAltitude] = 0.25;
    position[kAzimuth] = -0.5;
    ++s_callCount;
}

int recordedSolTrackCalls(void)
{
    return s_callCount;
}

/* The call `index` (0 the first), copied into `out`; 0 when there is none. */
int recordedSolTrackCall(int index, struct RecordedCall* out)
{
    if (index < 0 || index >= s_callCount || index >= kCallsKept)
        return 0;
    memcpy(out, &s_calls[index], sizeof *out);
    return 1;
}
