// The submitter against HTTP servers of the test's own: what one POST holds,
// what each kind of answer does, the queue of capture files with its cursor
// on disk, and https with a certificate only this test trusts.

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <string>
#include <vector>

#include "capture/capture_file.h"
#include "program_version.h"
#include "submit/frame_queue.h"
#include "submit/outage_notice.h"
#include "submit/sids_form.h"
#include "submit/sids_submitter.h"
#include "submit/submit_cursor.h"
#include "support/http_responder.h"
#include "support/kiss_fixture.h"
#include "support/wait_for.h"

namespace qz7rv {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::HttpResponder;

// 2026-12-13 04:31:31.250 UTC
constexpr std::int64_t kStamp = 1797136291250;

const StationIdentity kStation{"99901", "DL1ABC-2", 48.1374, -11.5755};

// A KISS file as the capture writes it: a time-stamp frame before each frame.
Bytes Recording(const std::vector<std::string>& texts, std::int64_t firstStamp = kStamp) {
  Bytes out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    testing::Append(out, CaptureRecord(testing::TelemetryFrame(texts[i]), firstStamp + 1000 * static_cast<std::int64_t>(i)));
  }
  return out;
}

// The telemetry text a request carries, read back from its hex frame.
std::string TextOf(const HttpResponder::Request& request) {
  const QByteArray frame = QByteArray::fromHex(request.Field("frame").toLatin1());
  // The AX.25 frame has no command byte: addresses, control and PID are 16
  // bytes, one byte more opens the information field, and line feeds pad the text.
  const QByteArray text = frame.mid(17);
  return text.left(text.indexOf('\n')).toStdString();
}

class SubmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.Listen());
  }
  std::string Path(const QString& name) { return QFile::encodeName(dir.filePath(name)).toStdString(); }
  std::unique_ptr<SidsSubmitter> Submitter(FrameQueue& queue, const QString& url) {
    auto s = std::make_unique<SidsSubmitter>(network, QUrl(url), kStation, queue);
    s->SetRetryDelays(10ms, 40ms);
    s->SetAnswerTimeout(300ms);
    QObject::connect(s.get(), &SidsSubmitter::report, [this](const QString& line) { reports << line; });
    QObject::connect(s.get(), &SidsSubmitter::drained, [this] { ++drained; });
    return s;
  }

  QTemporaryDir dir;
  HttpResponder server;
  QNetworkAccessManager network;
  QStringList reports;
  int drained = 0;
};

TEST_F(SubmitterTest, APostHoldsEveryFieldOfTheFrame) {
  // A text with bytes that the form has to encode.
  testing::WriteFile(Path("pass.kss"), Recording({"5 3601 -120 21.5 &=+%"}));
  FileListQueue queue({Path("pass.kss")});
  auto submitter = Submitter(queue, server.Url());
  submitter->Poke();
  ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }));
  ASSERT_EQ(server.requests.size(), 1u);
  const HttpResponder::Request& r = server.requests.front();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/telemetry/");
  EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Field("noradID"), "99901");
  EXPECT_EQ(r.Field("source"), "DL1ABC-2");
  EXPECT_EQ(r.Field("timestamp"), "2026-12-13T04:31:31.250Z");
  EXPECT_EQ(r.Field("locator"), "longLat");
  EXPECT_EQ(r.Field("latitude"), "48.1374N");
  EXPECT_EQ(r.Field("longitude"), "11.5755W");
  EXPECT_EQ(r.Field("version"), QString::fromLatin1(kProgramVersion));
  // The whole AX.25 frame, without the KISS command byte, in upper-case hex.
  const Bytes frame = testing::TelemetryFrame("5 3601 -120 21.5 &=+%");
  const QByteArray hex =
      QByteArray(reinterpret_cast<const char*>(frame.data()) + 1, static_cast<qsizetype>(frame.size() - 1)).toHex().toUpper();
  EXPECT_EQ(r.Field("frame"), QString::fromLatin1(hex));
  // Every "&", "=" and "+" of a value is encoded: the form has exactly its eight fields.
  EXPECT_EQ(r.body.count('&'), 7) << r.body.toStdString();
  EXPECT_EQ(submitter->counts().delivered, 1);
  EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(SubmitterTest, EachAnswerDoesWhatItMeans) {
  struct Case {
    const char* name;
    std::vector<HttpResponder::Answer> answers;  // to the first requests; 200 after them
    std::int64_t delivered, refused;
    int requests;
    const char* said;  // a part of the one line said first, or ""
  };
  const Case cases[] = {
      {"2xx of any kind", {{201, "created"}, {204, ""}, {200, "ok"}}, 3, 0, 3, ""},
      {"500 is tried again", {{500, "oops"}, {503, "busy\nlater"}}, 3, 0, 5, "answer 500: oops"},
      {"400 passes the frame over", {{200}, {400, "unknown noradID 99901\nmore text"}}, 2, 1, 3,
       "refused: 400 unknown noradID 99901"},
      {"no answer is tried again", {{200, "", true}}, 3, 0, 4, "no answer within 0 s"},
      // One POST for each attempt: the frame is not sent again behind the submitter's back.
      {"a hang-up is tried again", {{200, "", false, true}}, 3, 0, 4, "the connection was closed without an answer"},
      // A redirect is no delivery: the POST is not sent to the other address, nor turned into a GET.
      {"302 is not followed", {{.status = 302, .body = "", .headers = {{"Location", "/elsewhere/"}}}}, 3, 0, 4,
       "answer 302, a redirect to http://127.0.0.1:"},
      {"307 is not followed", {{.status = 307, .body = "", .headers = {{"Location", "http://192.0.2.1/x/"}}}}, 3, 0, 4,
       "answer 307, a redirect to http://192.0.2.1/x/, which is not followed; correct SIDS_URL"},
      {"429 waits and the frame goes again", {{.status = 429, .body = "slow down", .headers = {{"Retry-After", "0"}}}},
       3, 0, 4, "answer 429: slow down"},
      {"a huge refusal is read only in part", {{.status = 400, .generatedBody = qint64{1} << 30}}, 2, 1, 3,
       "refused: 400 xxxx"},
      {"a huge 2xx delivers", {{.status = 201, .generatedBody = qint64{1} << 30}}, 3, 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.requests.clear();
    reports.clear();
    drained = 0;
    server.generatedBytesWritten = 0;
    std::size_t asked = 0;
    server.answer = [&](const HttpResponder::Request&) {
      const std::size_t i = asked++;
      return i < c.answers.size() ? c.answers[i] : HttpResponder::Answer{};
    };
    testing::WriteFile(Path("pass.kss"), Recording({"1 3601", "2 3602", "3 3603"}));
    FileListQueue queue({Path("pass.kss")});
    auto submitter = Submitter(queue, server.Url());
    submitter->Poke();
    ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }, 10000));
    EXPECT_EQ(submitter->counts().delivered, c.delivered);
    EXPECT_EQ(submitter->counts().refused, c.refused);
    if (c.requests >= 0) {
      EXPECT_EQ(static_cast<int>(server.requests.size()), c.requests);
    }
    // Whatever was retried, the frames went in order, each after its predecessor was done.
    std::vector<std::string> texts;
    for (const auto& r : server.requests)
      if (texts.empty() || texts.back() != TextOf(r)) texts.push_back(TextOf(r));
    EXPECT_EQ(texts, (std::vector<std::string>{"1 3601", "2 3602", "3 3603"}));
    // An answer is read within bounds: a huge one is cut off long before its end.
    EXPECT_LT(server.generatedBytesWritten, qint64{64} << 20);
    if (c.said == nullptr) continue;
    if (*c.said) {
      ASSERT_FALSE(reports.isEmpty());
      EXPECT_TRUE(reports.front().contains(QString::fromLatin1(c.said))) << reports.front().toStdString();
    } else {
      EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    }
  }
}

TEST_F(SubmitterTest, RetryAfterIsHeardWithinTheBackoffsLimits) {
  struct Case {
    const char* retryAfter;
    const char* said;
  };
  const Case cases[] = {
      {"1", "trying again in 1 s"},
      {"3600", "trying again in 2 s"},  // no longer than the longest wait
      {"not a time", "trying again in 0 s"},  // the submitter's own first wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    reports.clear();
    drained = 0;
    int failures = 1;
    server.answer = [&](const HttpResponder::Request&) {
      return failures-- > 0 ? HttpResponder::Answer{.status = 503, .body = "", .headers = {{"Retry-After", c.retryAfter}}}
                            : HttpResponder::Answer{};
    };
    testing::WriteFile(Path("pass.kss"), Recording({"1"}));
    FileListQueue queue({Path("pass.kss")});
    auto submitter = Submitter(queue, server.Url());
    submitter->SetRetryDelays(10ms, 2s);
    submitter->Poke();
    ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }, 10000));
    EXPECT_EQ(submitter->counts().delivered, 1);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.front().contains(c.said)) << reports.front().toStdString();
  }
}

TEST(SubmitAnswers, RetryAfterInSecondsOrAsAnHttpDate) {
  const QDateTime now(QDate(2026, 12, 13), QTime(4, 31, 31), QTimeZone::utc());
  EXPECT_EQ(SidsSubmitter::RetryAfter("120", now), std::chrono::milliseconds(120000));
  EXPECT_EQ(SidsSubmitter::RetryAfter(" 0 ", now), std::chrono::milliseconds(0));
  EXPECT_EQ(SidsSubmitter::RetryAfter("Sun, 13 Dec 2026 04:32:01 GMT", now), std::chrono::milliseconds(30000));
  EXPECT_EQ(SidsSubmitter::RetryAfter("Sun, 13 Dec 2026 04:00:00 GMT", now), std::chrono::milliseconds(0));
  EXPECT_EQ(SidsSubmitter::RetryAfter("-5", now), std::nullopt);
  EXPECT_EQ(SidsSubmitter::RetryAfter("soon", now), std::nullopt);
  EXPECT_EQ(SidsSubmitter::RetryAfter("", now), std::nullopt);
}

TEST_F(SubmitterTest, CredentialsInTheAddressGoAsBasicAuthenticationAndNeverIntoTheLog) {
  testing::WriteFile(Path("pass.kss"), Recording({"1"}));
  FileListQueue queue({Path("pass.kss")});
  QString url = server.Url();
  url.replace("http://", "http://station:s%40cret@");
  auto submitter = Submitter(queue, url);
  submitter->Poke();
  ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }));
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].headers.value("authorization"), "Basic " + QByteArray("station:s@cret").toBase64());
  EXPECT_EQ(submitter->counts().delivered, 1);
  // Over http it is said that they travel unencrypted; the secret itself is said nowhere.
  ASSERT_EQ(reports.size(), 1) << reports.join('\n').toStdString();
  EXPECT_TRUE(reports[0].contains("unencrypted")) << reports[0].toStdString();
  for (const QString& line : reports) {
    EXPECT_FALSE(line.contains("cret")) << line.toStdString();
    EXPECT_FALSE(line.contains("station:")) << line.toStdString();
  }
}

TEST_F(SubmitterTest, AnOutageOfManyRetriesIsSaidTwiceAndEndsInDeliveryInOrder) {
  int failures = 12;
  server.answer = [&](const HttpResponder::Request&) {
    return failures-- > 0 ? HttpResponder::Answer{502, "bad gateway"} : HttpResponder::Answer{};
  };
  testing::WriteFile(Path("pass.kss"), Recording({"1", "2", "3", "4"}));
  FileListQueue queue({Path("pass.kss")});
  auto submitter = Submitter(queue, server.Url());
  submitter->Poke();
  ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }, 20000));
  EXPECT_EQ(submitter->counts().delivered, 4);
  EXPECT_EQ(server.requests.size(), 16u);
  std::vector<std::string> delivered;
  for (std::size_t i = 12; i < server.requests.size(); ++i) delivered.push_back(TextOf(server.requests[i]));
  EXPECT_EQ(delivered, (std::vector<std::string>{"1", "2", "3", "4"}));
  // Its beginning and its end: two lines for twelve failures.
  ASSERT_EQ(reports.size(), 2) << reports.join('\n').toStdString();
  EXPECT_TRUE(reports[0].startsWith(server.Url() + ": not submitted (answer 502: bad gateway); trying again in 0 s"))
      << reports[0].toStdString();
  EXPECT_TRUE(reports[1].startsWith(server.Url() + ": submitting again after ")) << reports[1].toStdString();
}

TEST_F(SubmitterTest, AServerThatKeepsFailingIsGivenUpWhenAskedTo) {
  const quint16 port = server.port();
  server.Close();  // connection refused from now on
  testing::WriteFile(Path("pass.kss"), Recording({"1", "2", "3"}));
  FileListQueue queue({Path("pass.kss")});
  auto submitter = Submitter(queue, "http://127.0.0.1:" + QString::number(port) + "/");
  submitter->SetGiveUpAfter(3);
  submitter->Poke();
  ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }, 10000));
  EXPECT_TRUE(submitter->givenUp());
  EXPECT_EQ(submitter->counts().delivered, 0);
  EXPECT_EQ(submitter->counts().failed, 3);
  ASSERT_EQ(reports.size(), 2) << reports.join('\n').toStdString();
  EXPECT_TRUE(reports[0].contains("Connection refused")) << reports[0].toStdString();
  EXPECT_TRUE(reports[1].contains("given up after 3 failed attempts")) << reports[1].toStdString();
}

TEST_F(SubmitterTest, FramesWithoutATimeStampAreCountedAndNotSent) {
  Bytes file = Recording({"1"});
  testing::Append(file, testing::PairedFends({testing::TelemetryFrame("2")}));  // no stamp before it
  testing::Append(file, testing::PairedFends({testing::MillisecondTimeStampFrame(kStamp + 5000),
                                              testing::TelemetryFrame("99", "DL1ABC"),  // not ours, takes the stamp
                                              testing::TelemetryFrame("3")}));
  testing::Append(file, Recording({"4"}, kStamp + 9000));
  testing::WriteFile(Path("pass.kss"), file);
  FileListQueue queue({Path("pass.kss"), Path("missing.kss")});
  auto submitter = Submitter(queue, server.Url());
  submitter->Poke();
  ASSERT_TRUE(testing::WaitFor([&] { return drained > 0; }));
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(TextOf(server.requests[0]), "1");
  EXPECT_EQ(TextOf(server.requests[1]), "4");
  EXPECT_EQ(server.requests[1].Field("timestamp"), "2026-12-13T04:31:40.250Z");
  EXPECT_EQ(queue.unstamped(), 2);
  ASSERT_EQ(queue.Problems().size(), 1u);
  EXPECT_TRUE(QString::fromStdString(queue.Problems()[0]).endsWith("missing.kss: cannot be opened (No such file or directory)"));
}

// A recording on standard input ("--submit -") is read once and shared by
// every server's queue; like "--csv - -", a second "-" finds nothing left.
TEST_F(SubmitterTest, StandardInputIsOneRecordingForEveryQueue) {
  const Bytes bytes = Recording({"1"});
  testing::WriteFile(Path("pass.kss"), Recording({"2"}, kStamp + 1000));
  auto standardInput = std::make_shared<StandardInputRecording>();
  standardInput->bytes = bytes;
  FileListQueue first({"-", Path("pass.kss"), "-"}, standardInput);
  FileListQueue second({"-"}, standardInput);
  auto texts = [](FileListQueue& queue) {
    std::vector<std::string> seen;
    while (const std::optional<QueuedFrame> frame = queue.Next()) {
      seen.push_back(std::string(1, static_cast<char>(frame->frame.at(18))));  // after the ">"
      queue.Done(*frame);
    }
    return seen;
  };
  EXPECT_EQ(texts(first), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(texts(second), std::vector<std::string>{"1"});

  standardInput->bytes.clear();
  standardInput->problem = "standard input: cannot be read (Bad file descriptor)";
  FileListQueue unreadable({"-"}, standardInput);
  EXPECT_EQ(texts(unreadable), std::vector<std::string>{});
  EXPECT_EQ(unreadable.Problems(), std::vector<std::string>{standardInput->problem});
}

// ---- the capture files as the queue, and the cursor ----

TEST_F(SubmitterTest, TheCaptureQueueGoesOnFromItsCursorAcrossFilesAndRuns) {
  const std::string captures = Path("captures");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("captures")));
  constexpr std::int64_t kDay = 86400000;
  // An earlier recording, there before submission was set up: not sent.
  testing::WriteFile(captures + "/" + CaptureFileName(kStamp - kDay), Recording({"old"}, kStamp - kDay));
  SubmitCursor cursor(Path("state"), "http://example/");
  {
    CaptureQueue queue(captures, cursor);
    EXPECT_EQ(queue.Next(), std::nullopt);
    EXPECT_EQ(cursor.Load(), (CursorPlace{CaptureFileName(kStamp - kDay), static_cast<std::int64_t>(Recording({"old"}, kStamp - kDay).size())}));
  }
  // Then frames come: the rest of that day, a new day, and a cut record at the end of the newest file.
  {
    QFile old(QString::fromStdString(captures + "/" + CaptureFileName(kStamp - kDay)));
    ASSERT_TRUE(old.open(QIODevice::Append));
    const Bytes more = Recording({"a"}, kStamp - 1000);
    old.write(reinterpret_cast<const char*>(more.data()), static_cast<qint64>(more.size()));
  }
  Bytes today = Recording({"b", "c"});
  const Bytes cut = Recording({"d"}, kStamp + 5000);
  today.insert(today.end(), cut.begin(), cut.end() - 30);
  testing::WriteFile(captures + "/" + CaptureFileName(kStamp), today);

  std::vector<std::string> sent;
  {
    CaptureQueue queue(captures, cursor);
    for (int i = 0; i < 2; ++i) {
      const auto frame = queue.Next();
      ASSERT_TRUE(frame);
      // The same frame until it is done.
      EXPECT_EQ(queue.Next()->end, frame->end);
      sent.push_back(std::string(reinterpret_cast<const char*>(frame->frame.data()) + 18, 1));
      ASSERT_TRUE(queue.Done(*frame));
    }
  }
  // A new run from the cursor on disk.
  {
    CaptureQueue queue(captures, cursor);
    const auto frame = queue.Next();
    ASSERT_TRUE(frame);
    sent.push_back(std::string(reinterpret_cast<const char*>(frame->frame.data()) + 18, 1));
    ASSERT_TRUE(queue.Done(*frame));
    // The cut record is not a frame, not yet.
    EXPECT_EQ(queue.Next(), std::nullopt);
    EXPECT_EQ(cursor.Load(), (CursorPlace{CaptureFileName(kStamp), static_cast<std::int64_t>(Recording({"b", "c"}).size())}));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c"}));

  // The cursor's file holds the address, the capture file and the offset; nothing else is left in its directory.
  QFile file(QString::fromStdString(cursor.Path()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), "http://example/\n" + CaptureFileName(kStamp) + "\n" +
                                              std::to_string(Recording({"b", "c"}).size()) + "\n");
  EXPECT_EQ(QDir(dir.filePath("state")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
  // Each server has its own.
  EXPECT_NE(SubmitCursor(Path("state"), "http://example/other").Path(), cursor.Path());
}

TEST(SubmitPlaces, StateDirectoryFollowsXdg) {
  EXPECT_EQ(StateDirectory("/var/lib/st", "/home/me"), "/var/lib/st/qz7rv-decoder");
  EXPECT_EQ(StateDirectory("/var/lib/st/", "/home/me"), "/var/lib/st/qz7rv-decoder");
  EXPECT_EQ(StateDirectory("relative/state", "/home/me"), "/home/me/.local/state/qz7rv-decoder");
  EXPECT_EQ(StateDirectory(nullptr, "/home/me/"), "/home/me/.local/state/qz7rv-decoder");
  EXPECT_EQ(StateDirectory("", "/"), "/.local/state/qz7rv-decoder");
}

TEST(SubmitTexts, PlacesTimesAndLengths) {
  EXPECT_EQ(SidsTimeStamp(kStamp), "2026-12-13T04:31:31.250Z");
  EXPECT_EQ(SidsTimeStamp(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(SidsLatitude(45.6789), "45.6789N");
  EXPECT_EQ(SidsLatitude(-0.00004), "0.0000S");
  EXPECT_EQ(SidsLongitude(12.34566), "12.3457E");
  EXPECT_EQ(SidsLongitude(-180), "180.0000W");
  const struct {
    std::int64_t ms;
    const char* text;
  } lengths[] = {{0, "0 s"},           {499, "0 s"},          {999, "1 s"},           {4600, "5 s"},
                 {45000, "45 s"},       {59600, "1 min"},      {60000, "1 min"},       {200000, "3 min 20 s"},
                 {3599600, "1 h"},      {3600000, "1 h"},      {7500000, "2 h 5 min"}, {7529999, "2 h 5 min"},
                 {7530000, "2 h 6 min"}, {86370000, "1 d"},    {90000000, "1 d 1 h"},  {-5, "0 s"}};
  for (const auto& l : lengths) EXPECT_EQ(DurationText(l.ms), l.text) << l.ms;
}

TEST(SubmitTexts, AnOutageIsSaidWhenItBeginsHourlyAndWhenItEnds) {
  OutageNotice outage;
  std::vector<OutageNotice::Say> said;
  // A failure every 5 s for 2 h 30 min.
  for (std::int64_t t = 0; t <= 9000000; t += 5000) {
    const OutageNotice::Say say = outage.Failed(t);
    if (say != OutageNotice::Say::Nothing) said.push_back(say);
  }
  EXPECT_EQ(said, (std::vector<OutageNotice::Say>{OutageNotice::Say::Began, OutageNotice::Say::StillFailing,
                                                   OutageNotice::Say::StillFailing}));
  EXPECT_EQ(outage.Succeeded(9005000), 9005000);
  EXPECT_EQ(outage.Succeeded(9010000), std::nullopt);
  EXPECT_EQ(outage.Failed(9015000), OutageNotice::Say::Began);
}

// ---- https ----

QSslConfiguration ServerTls() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  QFile cert(QZ7RV_TEST_TLS_DIR "/server.pem");
  QFile key(QZ7RV_TEST_TLS_DIR "/server.key");
  cert.open(QIODevice::ReadOnly);
  key.open(QIODevice::ReadOnly);
  tls.setLocalCertificate(QSslCertificate(cert.readAll()));
  tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
  return tls;
}

TEST(SubmitHttps, ATlsServerIsTrustedOnlyWithTheTestAuthority) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS library";
  HttpResponder server(ServerTls());
  ASSERT_TRUE(server.Listen());
  QTemporaryDir dir;
  const std::string path = QFile::encodeName(dir.filePath("pass.kss")).toStdString();
  testing::WriteFile(path, Recording({"1 3601", "2 3602"}));
  const auto run = [&](const std::optional<QSslConfiguration>& tls, QStringList& reports) {
    // A manager of its own for each run: a manager keeps its connection to a server, and the TLS settings it was made with.
    QNetworkAccessManager network;
    FileListQueue queue({path});
    SidsSubmitter submitter(network, QUrl(server.Url("https")), kStation, queue);
    submitter.SetRetryDelays(10ms, 10ms);
    submitter.SetGiveUpAfter(1);
    if (tls) submitter.SetSslConfiguration(*tls);
    bool drained = false;
    QObject::connect(&submitter, &SidsSubmitter::drained, [&] { drained = true; });
    QObject::connect(&submitter, &SidsSubmitter::report, [&](const QString& line) { reports << line; });
    submitter.Poke();
    EXPECT_TRUE(testing::WaitFor([&] { return drained; }, 20000));
    return submitter.counts();
  };
  // Without the authority the server's certificate is not trusted: nothing is sent.
  QStringList refused;
  EXPECT_EQ(run(std::nullopt, refused).delivered, 0);
  EXPECT_TRUE(server.requests.empty());
  ASSERT_FALSE(refused.isEmpty());
  // With it, the frames go over TLS.
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> authority = QSslCertificate::fromPath(QZ7RV_TEST_TLS_DIR "/ca.pem");
  ASSERT_EQ(authority.size(), 1);
  trusting.setCaCertificates(authority);
  QStringList reports;
  EXPECT_EQ(run(trusting, reports).delivered, 2) << reports.join('\n').toStdString() << refused.join('\n').toStdString();
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].Field("timestamp"), "2026-12-13T04:31:32.250Z");
  EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

}  // namespace
}  // namespace qz7rv
