#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace qz7rv {

// The program's two clocks. Time stamps and dates (of frames, of log lines,
// of capture files) come from the wall clock in UTC, which the system's
// clock setting moves (NTP at boot, an operator, a station without a
// hardware clock); lengths of time (outages, retry waits, "at most once an
// hour") come from the steady clock, which no setting moves.
//   Milliseconds since 1970-01-01 00:00 UTC by the wall clock.
std::int64_t WallUtcMilliseconds();
//   Milliseconds of the steady clock since some fixed moment (the boot).
std::int64_t SteadyMilliseconds();

// The operating system's time-zone report, in minutes, with UTC = local time + bias.
struct TimeZoneReading {
  static constexpr int kUnknown = 0;
  static constexpr int kStandard = 1;
  static constexpr int kDaylight = 2;  // daylight time in force
  static constexpr int kFailed = -1;

  int resultCode = kUnknown;
  int bias = 0;
  int standardBias = 0;
  int daylightBias = 0;
};

// One reading of the clock: the local wall time (with milliseconds) and the
// time zone in force at that very moment.
struct LocalClockReading {
  QDateTime local;  // wall-clock date and time; only its date and time of day are used
  TimeZoneReading zone;
};

// Local time minus UTC in minutes: daylight bias while daylight time is in
// force, standard bias otherwise (a failed query included).
std::int16_t UtcOffsetMinutes(const TimeZoneReading& zone);

// The wall time of the reading minus its UTC offset.
QDateTime UtcNow(const LocalClockReading& reading);

// "yyyy-MM-dd HH:mm:ss.zzz" of UtcNow, each ":" written as timeSeparator.
QString UtcTimeStamp(const LocalClockReading& reading, QChar timeSeparator = QLatin1Char(':'));

// The clock the TCP client stamps its frames with. By default it reads the
// operating system's clock and time zone; tests hand it a fixed reading.
class UtcClock {
 public:
  using Source = std::function<LocalClockReading()>;

  // The system clock and time zone, and the time separator of the user's locale.
  UtcClock();
  UtcClock(Source source, QChar timeSeparator);

  LocalClockReading Read() const { return source_(); }

  std::int16_t UtcOffsetMinutes() const;
  QDateTime UtcNow() const;
  // Date, time and milliseconds of one reading, e.g. "2016-08-26 14:05:09.250".
  QString UtcTimeStamp() const;
  // UtcNow of one reading as milliseconds since 1970-01-01 00:00 UTC.
  std::int64_t UtcMilliseconds() const;

  QChar TimeSeparator() const { return timeSeparator_; }

  static LocalClockReading ReadSystemClock();
  // The time-zone report for a date-time of any zone, at that moment.
  static TimeZoneReading ZoneAt(const QDateTime& dateTime);
  // The character between hours and minutes in a Qt time format ("HH:mm:ss"
  // gives ":"); ":" when the format has none.
  static QChar TimeSeparatorOf(const QString& timeFormat);
  static QChar LocaleTimeSeparator();

 private:
  Source source_;
  QChar timeSeparator_;
};

}  // namespace qz7rv
