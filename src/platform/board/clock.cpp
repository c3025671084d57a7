// platform/board/clock.cpp -- the real clock (host local time, steady milliseconds) and
// the manual clock of the tests, which moves only by delays and clockAdvance.
#include "platform/board/clock.h"

#include <chrono>
#include <ctime>

namespace {

// The one record behind both clocks: the manual date is derived from a base moment plus manualMs,
// so advancing the clock touches a single counter and the calendar fields are worked out only when
// read.
struct ClockState {
    bool manual = false;
    int64_t manualBaseSeconds = 0;  // civil seconds since 1970-01-01 of the set time
    uint32_t manualBaseHundredths = 0;
    uint64_t manualMs = 0;
    // Taken again whenever a ClockState is built, so a reset also restarts clockMs from zero.
    std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
};

ClockState clk;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t clockDaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day last: 2000-03-01 gives era 5, yoe 0 and
    // doy 0, thus 5 * 146097 - 719468 = day 11017.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void clockCivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days before dividing by 365. The last term matters on the
    // final day of an era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give
    // year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// The manual clock's date and time: the set moment plus the elapsed milliseconds.
void clockManualNow(ClockDate& date, ClockTime& time) {
    // The sum can pass 99, and the next line carries it into the seconds. Milliseconds below a
    // hundredth stay in manualMs, so ten advances of 1 ms still add up to one.
    uint64_t hundredths = clk.manualBaseHundredths + clk.manualMs / 10;
    int64_t seconds = clk.manualBaseSeconds + static_cast<int64_t>(hundredths / 100);
    // Rounds down before 1970 too: second -1 is day -1 with secOfDay 86399, not day 0 with a
    // negative time.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t secOfDay = seconds - days * 86400;
    int64_t y;
    unsigned m, d;
    clockCivilFromDays(days, y, m, d);
    date.year = static_cast<uint16_t>(y);
    date.month = static_cast<uint8_t>(m);
    date.day = static_cast<uint8_t>(d);
    // Adding 11 keeps the sum positive for negative days: day 0 gives 4, day -1 gives 3.
    date.dayOfWeek = static_cast<uint8_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    time.hour = static_cast<uint8_t>(secOfDay / 3600);
    time.minute = static_cast<uint8_t>(secOfDay / 60 % 60);
    time.second = static_cast<uint8_t>(secOfDay % 60);
    time.hundredths = static_cast<uint8_t>(hundredths % 100);
}

void clockRealNow(ClockDate& date, ClockTime& time) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    date.year = static_cast<uint16_t>(tm.tm_year + 1900);
    date.month = static_cast<uint8_t>(tm.tm_mon + 1);
    date.day = static_cast<uint8_t>(tm.tm_mday);
    date.dayOfWeek = static_cast<uint8_t>(tm.tm_wday);
    time.hour = static_cast<uint8_t>(tm.tm_hour);
    time.minute = static_cast<uint8_t>(tm.tm_min);
    time.second = static_cast<uint8_t>(tm.tm_sec);
    time.hundredths = static_cast<uint8_t>(ms / 10);
}

}  // namespace

void clockInit() { clk = ClockState{}; }

// The day of the week passed in is ignored; reads compute it from the date.
void clockUseManual(ClockDate date, ClockTime time) {
    clk = ClockState{};
    clk.manual = true;
    clk.manualBaseSeconds = clockDaysFromCivil(date.year, date.month, date.day) * 86400 +
                            time.hour * 3600 + time.minute * 60 + time.second;
    clk.manualBaseHundredths = time.hundredths;
}

bool clockIsManual() { return clk.manual; }

void clockAdvance(uint32_t ms) {
    if (clk.manual) clk.manualMs += ms;
}

// Solves for the base that, with the time already elapsed, yields the requested moment. With
// manualMs 12340 and 10 hundredths wanted, the base gets 76 hundredths and 13 seconds less;
// reading adds 76 + 1234 = 1310, which is 13 seconds and 10 hundredths.
void clockSetManual(ClockDate date, ClockTime time) {
    if (!clk.manual) return;
    uint64_t elapsedHundredths = clk.manualMs / 10;
    // The 100 keeps the unsigned subtraction from wrapping when the elapsed part is larger.
    clk.manualBaseHundredths =
        static_cast<uint32_t>((time.hundredths + 100 - elapsedHundredths % 100) % 100);
    clk.manualBaseSeconds =
        clockDaysFromCivil(date.year, date.month, date.day) * 86400 + time.hour * 3600 +
        time.minute * 60 + time.second -
        static_cast<int64_t>((clk.manualBaseHundredths + elapsedHundredths) / 100);
}

namespace {

void clockNow(ClockDate& date, ClockTime& time) {
    if (clk.manual) clockManualNow(date, time);
    else clockRealNow(date, time);
}

}  // namespace

ClockDate clockDate() {
    ClockDate date;
    ClockTime time;
    clockNow(date, time);
    return date;
}

ClockTime clockTime() {
    ClockDate date;
    ClockTime time;
    clockNow(date, time);
    return time;
}

// Steady time, so changing the host's date does not move a deadline machineDelay computed from it.
uint64_t clockMs() {
    if (clk.manual) return clk.manualMs;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - clk.realStart)
                                     .count());
}
