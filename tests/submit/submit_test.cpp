// The submitter against HTTP servers of the test's own: what one POST holds,
// what each kind of answer does, the queue of capture files with its cursor
// on disk, and https with a certificate only this test trusts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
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
#include "support/server_log_fixture.h"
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
    // Long enough for any answer of a busy machine: only a server that never
    // answers reaches it.
    s->SetAnswerTimeout(2s);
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
      {"no answer is tried again", {{200, "", true}}, 3, 0, 4, "no answer within 2 s"},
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

constexpr std::int64_t kDay = 86400000;
std::int64_t Today() { return kStamp; }

// The texts of the queue's frames in the order it hands them out, until it
// has none. They are taken three at a time and done in reverse, as answers
// may come; the cursor is on disk when it returns.
std::vector<std::string> Drain(CaptureQueue& queue) {
  std::vector<std::string> texts;
  for (;;) {
    std::vector<QueuedFrame> taken;
    while (taken.size() < 3) {
      std::optional<QueuedFrame> frame = queue.Next();
      if (!frame) break;
      taken.push_back(std::move(*frame));
    }
    if (taken.empty()) break;
    for (const QueuedFrame& frame : taken) {
      const std::string text(reinterpret_cast<const char*>(frame.frame.data()) + 18, frame.frame.size() - 18);
      texts.push_back(text.substr(0, text.find('\n')));
    }
    for (auto frame = taken.rbegin(); frame != taken.rend(); ++frame) queue.Done(*frame);
  }
  EXPECT_TRUE(queue.Finish()) << queue.Problem();
  return texts;
}

class CaptureQueueTest : public SubmitterTest {
 protected:
  void SetUp() override {
    SubmitterTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("captures")));
    captures = Path("captures");
  }
  std::string Capture(std::int64_t ms) { return captures + "/" + CaptureFileName(ms); }
  void AppendTo(const std::string& path, const Bytes& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  std::string captures;
};

// The first run starts at the end of what is there; from then on every frame
// appended to any capture file goes, whatever order the days come in (a
// clock set back across midnight appends to the earlier day's file after
// the later one began), and a new run goes on from the cursor on disk.
TEST_F(CaptureQueueTest, EveryFrameAppendedToAnyFileGoesOnceWhateverTheOrderOfDays) {
  testing::WriteFile(Capture(kStamp - kDay), Recording({"old"}, kStamp - kDay));
  SubmitCursor cursor(Path("state"), captures, "http://example/");
  ASSERT_EQ(cursor.TryLock(), SubmitCursor::Lock::Held);
  {
    CaptureQueue queue(captures, cursor, &Today);
    EXPECT_EQ(Drain(queue), std::vector<std::string>{});
  }
  std::vector<std::string> sent;
  {
    CaptureQueue queue(captures, cursor, &Today);
    testing::WriteFile(Capture(kStamp), Recording({"a", "b"}));
    for (const auto& t : Drain(queue)) sent.push_back(t);
    // The clock goes back: yesterday's file grows after today's began.
    AppendTo(Capture(kStamp - kDay), Recording({"c"}, kStamp - 1000));
    // A record cut short at the end of a file is no frame, not yet.
    const Bytes d = Recording({"d"}, kStamp + 5000);
    AppendTo(Capture(kStamp), Bytes(d.begin(), d.end() - 30));
    for (const auto& t : Drain(queue)) sent.push_back(t);
    AppendTo(Capture(kStamp), Bytes(d.end() - 30, d.end()));
  }
  {
    CaptureQueue queue(captures, cursor, &Today);
    for (const auto& t : Drain(queue)) sent.push_back(t);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b", "c", "d"}));

  // The cursor is the user's alone, holds the queue's identity and an offset
  // per file; nothing but it and its lock is left in the state place.
  struct stat st {};
  ASSERT_EQ(::stat(cursor.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QFile file(QString::fromStdString(cursor.Path()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(),
            "qz7rv submission cursor 2\nhttp://example/\n" + captures + "\n" + CaptureFileName(kStamp - kDay) + " " +
                std::to_string(Recording({"old"}).size() + Recording({"c"}).size()) + "\n" + CaptureFileName(kStamp) +
                " " + std::to_string(Recording({"a", "b", "d"}).size()) + "\n");
  EXPECT_EQ(QDir(dir.filePath("state")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
  // A queue is a capture place and a server: either other is another cursor.
  EXPECT_NE(SubmitCursor(Path("state"), captures, "http://example/other").Path(), cursor.Path());
  EXPECT_NE(SubmitCursor(Path("state"), Path("elsewhere"), "http://example/").Path(), cursor.Path());
  EXPECT_EQ(SubmitCursor(Path("state"), captures + "/", "http://example/").Path(), cursor.Path());
}

// Several requests are under way at once and their answers come in any
// order: a frame whose request hangs, fails or is cut off in the middle goes
// again while the others go on, every frame is delivered once, and the
// cursor never passes a frame that is not done: it ends at the file's end.
TEST_F(CaptureQueueTest, RequestsUnderWayAtOnceLoseNothingWhenOneFailsInTheMiddle) {
  SubmitCursor cursor(Path("state"), captures, server.Url().toStdString());
  ASSERT_EQ(cursor.TryLock(), SubmitCursor::Lock::Held);
  { CaptureQueue first(captures, cursor, &Today); EXPECT_EQ(Drain(first), std::vector<std::string>{}); }
  constexpr int kFrames = 60;
  std::vector<std::string> texts;
  for (int i = 1; i <= kFrames; ++i) texts.push_back(std::to_string(i) + " 3600");
  const Bytes recording = Recording(texts);
  testing::WriteFile(Capture(kStamp), recording);
  const std::int64_t recordBytes = static_cast<std::int64_t>(Recording({"1 3600"}).size());

  std::map<std::string, int> delivered;  // 2xx answers by frame
  std::string hung;                      // the frame of the request never answered
  std::size_t hungAt = 0;                // requests the server had when it came again
  std::int64_t cursorWhenAgain = -1;     // the cursor's offset on disk then
  server.answer = [&](const HttpResponder::Request& request) {
    const std::string text = TextOf(request);
    const std::size_t n = server.requests.size();
    if (n == 6) {
      hung = text;
      return HttpResponder::Answer{.silent = true};
    }
    if (text == hung && hungAt == 0) {
      hungAt = n;
      SubmitCursor reader(Path("state"), captures, server.Url().toStdString());
      SubmittedOffsets offsets;
      if (reader.Load(offsets) == SubmitCursor::Kept::Read) cursorWhenAgain = offsets[CaptureFileName(kStamp)];
    }
    if (n == 15) return HttpResponder::Answer{500, "busy"};
    if (n == 20) return HttpResponder::Answer{.hangUp = true};
    ++delivered[text];
    return HttpResponder::Answer{201, ""};
  };
  {
    CaptureQueue queue(captures, cursor, &Today);
    auto submitter = Submitter(queue, server.Url());
    submitter->SetAnswerTimeout(1500ms);
    submitter->Poke();
    ASSERT_TRUE(testing::WaitFor([&] { return submitter->counts().delivered == kFrames; }, 20000))
        << submitter->counts().delivered << "\n" << reports.join('\n').toStdString();
    EXPECT_TRUE(queue.Finish()) << queue.Problem();
  }
  for (const std::string& text : texts) EXPECT_EQ(delivered[text], 1) << text;
  // The other frames went on while the hung one waited for its answer.
  ASSERT_FALSE(hung.empty());
  EXPECT_GT(hungAt, 30u);
  const std::int64_t hungBegin = recordBytes * (std::atoi(hung.c_str()) - 1);
  EXPECT_LE(cursorWhenAgain, hungBegin) << hung;
  SubmittedOffsets offsets;
  ASSERT_EQ(cursor.Load(offsets), SubmitCursor::Kept::Read);
  EXPECT_EQ(offsets[CaptureFileName(kStamp)], static_cast<std::int64_t>(recording.size()));
}

// Only the user's own regular capture files with a real date are the
// queue: anything else at a capture name is named once and passed over, and
// none of it, however late its date, keeps the real files from going.
TEST_F(CaptureQueueTest, OnlyTheUsersOwnCaptureFilesAreSubmitted) {
  testing::WriteFile(Path("elsewhere.kss"), Recording({"linked"}));
  SubmitCursor cursor(Path("state"), captures, "http://example/");
  ASSERT_EQ(cursor.TryLock(), SubmitCursor::Lock::Held);
  CaptureQueue queue(captures, cursor, &Today);
  EXPECT_EQ(Drain(queue), std::vector<std::string>{});
  struct Case {
    std::string name;
    std::function<void(const std::string&)> plant;
    std::string said;  // empty: nothing said, the file goes
  };
  const std::vector<Case> cases{
      {"qz7rv-2100-01-01.kss", [](const std::string& p) { testing::WriteFile(p, Recording({"stray"})); }, ""},
      {"qz7rv-2099-01-01.kss", [&](const std::string& p) { ASSERT_EQ(::symlink(Path("elsewhere.kss").c_str(), p.c_str()), 0); },
       "a link"},
      {"qz7rv-2098-01-01.kss", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "not a regular file"},
      {"qz7rv-2097-01-01.kss", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"qz7rv-2026-02-30.kss", [](const std::string& p) { testing::WriteFile(p, Recording({"no such day"})); },
       "no capture file's date"},
  };
  for (const Case& c : cases) c.plant(captures + "/" + c.name);
  if (::geteuid() == 0) {
    testing::WriteFile(captures + "/qz7rv-2096-01-01.kss", Recording({"another user's"}));
    ASSERT_EQ(::chown((captures + "/qz7rv-2096-01-01.kss").c_str(), 65534, 65534), 0);
  }
  testing::WriteFile(Capture(kStamp), Recording({"mine"}));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"mine", "stray"}));
  std::vector<std::string> notices = queue.TakeNotices();
  std::sort(notices.begin(), notices.end());
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (!c.said.empty()) expected.push_back(captures + "/" + c.name + ": not submitted (" + c.said + ")");
  if (::geteuid() == 0) expected.push_back(captures + "/qz7rv-2096-01-01.kss: not submitted (owned by another user)");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notices, expected);
  // Named once.
  AppendTo(Capture(kStamp), Recording({"more"}));
  EXPECT_EQ(Drain(queue), std::vector<std::string>{"more"});
  EXPECT_EQ(queue.TakeNotices(), std::vector<std::string>{});
}

// A cursor that cannot be used is named with its path and what happens:
// the frames it does not vouch for go again from their file's start, so
// none is lost.
TEST(SubmitCursorFile, KeepsNoPasswordAndIsTheUsersAlone) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  const std::string directory = QFile::encodeName(state.path()).toStdString();
  SubmitCursor withPassword(directory, "/srv/captures", "https://station:s%40cret@db.example/api/telemetry/");
  SubmitCursor without(directory, "/srv/captures", "https://db.example/api/telemetry/");
  // One queue, whatever credentials the address carries.
  EXPECT_EQ(withPassword.Path(), without.Path());
  ASSERT_TRUE(withPassword.Save({{"qz7rv-2026-12-13.kss", 171}}));
  QFile file(QString::fromStdString(withPassword.Path()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains("cret")) << text.toStdString();
  EXPECT_FALSE(text.contains("station")) << text.toStdString();
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

TEST_F(CaptureQueueTest, ACorruptCursorIsNamedAndLosesNoFrame) {
  testing::WriteFile(Capture(kStamp - kDay), Recording({"y1", "y2"}, kStamp - kDay));
  testing::WriteFile(Capture(kStamp), Recording({"t1", "t2"}));
  const std::string yesterday = std::to_string(Recording({"y1", "y2"}).size());
  struct Case {
    const char* what;
    std::string text;  // after the heading, address and place unless raw
    bool raw;
    std::vector<std::string> sent;
    std::string said;
  };
  const std::string head = "qz7rv submission cursor 2\nhttp://example/\n" + captures + "\n";
  const std::vector<Case> cases{
      {"garbage", "garbage\n", true, {"y1", "y2", "t1", "t2"}, ": not a submission cursor"},
      {"cut short", head.substr(0, 20), true, {"y1", "y2", "t1", "t2"}, ": not a submission cursor"},
      {"another place's", "qz7rv submission cursor 2\nhttp://example/\n/elsewhere\n", true, {"y1", "y2", "t1", "t2"},
       ": the cursor of another server or capture place"},
      {"a bad line", CaptureFileName(kStamp - kDay) + " " + yesterday + "\nnonsense\n", false, {"t1", "t2"},
       ": not a submission cursor (line \"nonsense\")"},
      {"an offset past the end",
       CaptureFileName(kStamp - kDay) + " " + yesterday + "\n" + CaptureFileName(kStamp) + " 9223372036854775807\n", false,
       {"t1", "t2"}, ": offset 9223372036854775807 is past the end of " + Capture(kStamp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SubmitCursor cursor(Path("state"), captures, "http://example/");
    ASSERT_EQ(cursor.TryLock(), SubmitCursor::Lock::Held);
    testing::WriteFile(cursor.Path(), testing::ToBytes(c.raw ? c.text : head + c.text));
    CaptureQueue queue(captures, cursor, &Today);
    EXPECT_EQ(Drain(queue), c.sent);
    const std::vector<std::string> notices = queue.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(cursor.Path() + c.said)) << notices[0];
    // Sound again: the next run sends nothing twice.
    CaptureQueue again(captures, cursor, &Today);
    EXPECT_EQ(Drain(again), std::vector<std::string>{});
    EXPECT_EQ(again.TakeNotices(), std::vector<std::string>{});
  }
}

// What the lock says is the truth: held by this process, or a lock file
// that cannot be used, named with its path and the system's reason; a
// temporary file that a kill during a save left behind goes at start.
TEST_F(CaptureQueueTest, TheLockSaysWhyItIsNotHeld) {
  SubmitCursor first(Path("state"), captures, "http://example/");
  ASSERT_EQ(first.TryLock(), SubmitCursor::Lock::Held);
  {
    // Another open file description of the lock conflicts, as another program's would.
    SubmitCursor second(Path("state"), captures, "http://example/");
    EXPECT_EQ(second.TryLock(), SubmitCursor::Lock::HeldByAnother);
    EXPECT_EQ(second.LockHolder(), ::getpid());
  }
  SubmitCursor other(Path("state"), captures, "http://example/other");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(other.LockPath())));
  EXPECT_EQ(other.TryLock(), SubmitCursor::Lock::Failed);
  EXPECT_EQ(other.Problem(), other.LockPath() + ": cannot be opened (Is a directory)");
  SubmitCursor dangling(Path("state"), captures, "http://example/dangling");
  ASSERT_EQ(::symlink("nowhere", dangling.LockPath().c_str()), 0);
  EXPECT_EQ(dangling.TryLock(), SubmitCursor::Lock::Failed);
  EXPECT_EQ(dangling.Problem(), dangling.LockPath() + ": a link");
  testing::WriteFile(Path("file"), testing::ToBytes("a file\n"));
  SubmitCursor noPlace(Path("file/state"), captures, "http://example/");
  EXPECT_EQ(noPlace.TryLock(), SubmitCursor::Lock::Failed);
  EXPECT_EQ(noPlace.Problem(), Path("file/state") + ": cannot be made (Not a directory)");

  SubmitCursor third(Path("state"), captures, "http://example/third");
  testing::WriteFile(third.Path() + ".tmp", testing::ToBytes("half a cursor"));
  ASSERT_EQ(third.TryLock(), SubmitCursor::Lock::Held);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(third.Path() + ".tmp")));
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

TEST(SubmitTexts, TheFormEncodesEveryValueAndKeepsTheStationForEveryFrame) {
  // A station whose values hold the form's own separators.
  const SidsForm form({"99901", "DL1ABC &=+", 48.1374, -11.5755}, QStringLiteral("1.2 beta/\u00e9"));
  const char* station = "&locator=longLat&longitude=11.5755W&latitude=48.1374N&version=1.2%20beta%2F%C3%A9";
  const struct {
    Bytes kissFrame;  // command byte first
    std::int64_t stamp;
    std::string body;
  } frames[] = {
      {{0x00, 0x01, 0xAB, 0xFF, 0x26}, kStamp,
       std::string("noradID=99901&source=DL1ABC%20%26%3D%2B&timestamp=2026-12-13T04%3A31%3A31.250Z&frame=01ABFF26") +
           station},
      {{0x00, 0x3D}, kStamp + 1001,
       std::string("noradID=99901&source=DL1ABC%20%26%3D%2B&timestamp=2026-12-13T04%3A31%3A32.251Z&frame=3D") + station},
      {{}, 0, std::string("noradID=99901&source=DL1ABC%20%26%3D%2B&timestamp=1970-01-01T00%3A00%3A00.000Z&frame=") + station},
  };
  for (const auto& f : frames) EXPECT_EQ(form.Body(f.kissFrame, f.stamp).toStdString(), f.body);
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
