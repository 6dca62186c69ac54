#include "live/utc_clock.h"

#include <QLocale>
#include <QTimeZone>

#include <chrono>

namespace qz7rv {

std::int64_t WallUtcMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int16_t UtcOffsetMinutes(const TimeZoneReading& zone) {
  const int bias = zone.resultCode == TimeZoneReading::kDaylight ? zone.bias + zone.daylightBias
                                                                  : zone.bias + zone.standardBias;
  return static_cast<std::int16_t>(-bias);
}

QDateTime UtcNow(const LocalClockReading& reading) {
  // Plain wall-clock arithmetic: no time zone takes part but the offset given.
  // A time in Qt::UTC (written with "Z"): Qt 6.5 names it QTimeZone::UTC,
  // where QTimeZone::utc() of Qt 6.4 is a zone of offset 0 (written "+00:00").
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  const QDateTime wall(reading.local.date(), reading.local.time(), QTimeZone::UTC);
#else
  const QDateTime wall(reading.local.date(), reading.local.time(), Qt::UTC);
#endif
  return wall.addSecs(-60LL * UtcOffsetMinutes(reading.zone));
}

QString UtcTimeStamp(const LocalClockReading& reading, QChar timeSeparator) {
  const QDateTime utc = UtcNow(reading);
  const QDate d = utc.date();
  const QTime t = utc.time();
  // Offsets are whole minutes, so the milliseconds are those of the local reading.
  return QString::asprintf("%04d-%02d-%02d %02d", d.year(), d.month(), d.day(), t.hour()) + timeSeparator +
         QString::asprintf("%02d", t.minute()) + timeSeparator +
         QString::asprintf("%02d.%03d", t.second(), reading.local.time().msec());
}

UtcClock::UtcClock() : UtcClock(&UtcClock::ReadSystemClock, LocaleTimeSeparator()) {}

UtcClock::UtcClock(Source source, QChar timeSeparator)
    : source_(std::move(source)), timeSeparator_(timeSeparator) {}

std::int16_t UtcClock::UtcOffsetMinutes() const { return qz7rv::UtcOffsetMinutes(Read().zone); }

QDateTime UtcClock::UtcNow() const { return qz7rv::UtcNow(Read()); }

QString UtcClock::UtcTimeStamp() const { return qz7rv::UtcTimeStamp(Read(), timeSeparator_); }

std::int64_t UtcClock::UtcMilliseconds() const { return qz7rv::UtcNow(Read()).toMSecsSinceEpoch(); }

LocalClockReading UtcClock::ReadSystemClock() {
  // The zone as it stands at the moment read, so the wall time and its
  // offset always belong together, also across a change to or from daylight time.
  const QDateTime now = QDateTime::currentDateTime();
  return {now, ZoneAt(now)};
}

TimeZoneReading UtcClock::ZoneAt(const QDateTime& dateTime) {
  const int totalMinutes = dateTime.offsetFromUtc() / 60;
  if (!dateTime.isDaylightTime()) return {TimeZoneReading::kStandard, -totalMinutes, 0, 0};
  const int standardMinutes = dateTime.timeZone().standardTimeOffset(dateTime) / 60;
  return {TimeZoneReading::kDaylight, -standardMinutes, 0, -(totalMinutes - standardMinutes)};
}

QChar UtcClock::TimeSeparatorOf(const QString& format) {
  bool inQuote = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote || (c != QLatin1Char('h') && c != QLatin1Char('H'))) continue;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H'))) ++i;
    if (i < format.size() && !format[i].isLetterOrNumber() && !format[i].isSpace() && format[i] != QLatin1Char('\''))
      return format[i];
    break;
  }
  return QLatin1Char(':');
}

QChar UtcClock::LocaleTimeSeparator() { return TimeSeparatorOf(QLocale::system().timeFormat(QLocale::LongFormat)); }

}  // namespace qz7rv
