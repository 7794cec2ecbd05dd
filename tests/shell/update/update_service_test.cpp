/*
 * Runs the update flow from timed check to installer launch against a scripted HTTP client, a
 * recording launcher and shell hooks that only write down their calls. A check stores the
 * announced record in the pending slot and tells the page; the installer takes that record,
 * downloads and verifies the package, stops the agent, launches and exits. Hooks and launcher
 * append to one event list, so a test can compare the order of steps across them. Failures up to
 * verification put the record back, later ones leave the slot empty.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>

#include "shell/core/update_check.h"
#include "shell/core/update_package.h"
#include "shell/core/update_scripts.h"
#include "shell/core/update_service.h"
#include "shell/core/update_windows_cmdline.h"
#include "tests/shell/update/test_signer.h"

using namespace orvane_desktop::update;
using namespace orvane_desktop::testing;
namespace fs = std::filesystem;

namespace {

// Answers requests from a table keyed by the exact URL and keeps a log of what was asked. A URL
// missing from the table acts as a transport failure, so a test simulates a dead host by leaving
// it out.
class ScriptedHttp : public HttpClient {
 public:
  orvane_desktop::Result<HttpResponse> get(const HttpRequest& request) override {
    std::unique_lock lock(mutex);
    requests.push_back(request.url);
    allow_http.push_back(request.allow_http);
    // The callback runs with the mutex held, after the request is logged and before the answer is
    // looked up. It may change the pending slot, but calling release() or get() from it would lock
    // the same mutex twice.
    if (during_get) during_get();
    // The wait gives the mutex up, which lets release() in from another thread; with hold false it
    // returns at once.
    cv.wait(lock, [&] { return !hold; });
    auto it = responses.find(request.url);
    if (it == responses.end()) return orvane_desktop::Fail("could not connect");
    return it->second;
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool hold = false;
  std::function<void()> during_get;
  std::map<std::string, HttpResponse> responses;
  std::vector<std::string> requests;
  std::vector<bool> allow_http;
};

// Stands in for starting the real installer. It writes to the caller's event list, held by
// reference, so that list must outlive the launcher.
class RecordingLauncher : public InstallerLauncher {
 public:
  explicit RecordingLauncher(std::vector<std::string>& events) : events_(events) {}
  orvane_desktop::Status launch(const LaunchRequest& request) override {
    events_.push_back("launch " + request.installer_path);
    // Stored before the error is considered, so a test can still read the installer path after a
    // failed launch.
    last = request;
    if (error) return orvane_desktop::Fail(*error);
    return {};
  }
  std::optional<LaunchRequest> last;
  std::optional<std::string> error;

 private:
  std::vector<std::string>& events_;
};

// Fixture with a fresh key, temp folder, fakes and pending slot for each test. Unless a test
// overrides them, the running version is 0.2.7 and there is one endpoint.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = make_test_key();
    // The process id keeps test processes running side by side out of each other's folder, which
    // TearDown deletes whole.
    temp_ = fs::temp_directory_path() / ("orvane-svc-" + std::to_string(getpid()));
    fs::create_directories(temp_);
    config_.endpoints = {
        "https://updates.test/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}"};
    config_.public_key = key_.public_key_b64;
    config_.current_version = "0.2.7";
    config_.temp_root = temp_.string();
    hooks_.eval_in_main = [this](const std::string& s) { events_.push_back("eval " + s); };
    hooks_.stop_agent = [this] { events_.push_back("stop_agent"); };
    hooks_.restart_agent = [this](const std::string& page_script) {
      events_.push_back("restart_agent " + page_script);
    };
    // Recording the exit instead of performing it lets the test go on and inspect what happened
    // before it.
    hooks_.exit_process = [this](int code) { events_.push_back("exit " + std::to_string(code)); };
  }
  void TearDown() override { fs::remove_all(temp_); }

  // Builds a record whose package is signed with the fixture's key, and scripts the matching 200
  // answer at its download URL. Passing a signed_version other than version gives a genuine
  // signature that contradicts the announcement.
  UpdateRecord record(const std::string& version, const std::string& package,
                      const std::string& signed_version) {
    UpdateRecord r;
    r.version = version;
    r.current_version = "0.2.7";
    r.download_url = "https://updates.test/pkg/" + version;
    r.signature = sign_for_test(key_, package, "timestamp:1\tversion:" + signed_version);
    http_.responses[r.download_url] = HttpResponse{200, package};
    return r;
  }
  // Scripts the answer at the fixture's endpoint as filled in for linux, x86_64 and 0.2.7. Because
  // lookup is by exact URL, a test that changes the version or the endpoints has to script its own
  // answers.
  void announce(const std::string& body, long status = 200) {
    http_.responses["https://updates.test/v1/desktop/update/linux/x86_64/0.2.7"] =
        HttpResponse{status, body};
  }
  // Matches whole entries, so an event with a payload, such as an eval, has to be given complete.
  size_t count(const std::string& event) {
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
  }

  TestKey key_;
  fs::path temp_;
  UpdaterConfig config_;
  ShellHooks hooks_;
  ScriptedHttp http_;
  PendingSlot pending_;
  std::vector<std::string> events_;
  // Declared after events_ because it binds a reference to that list; members are built in order
  // of declaration and destroyed in reverse.
  RecordingLauncher launcher_{events_};
};

// Replaces real waiting: it logs the requested seconds and lets the given number of waits succeed.
class CountingSleeper : public Sleeper {
 public:
  explicit CountingSleeper(int waits) : left_(waits) {}
  bool sleep_for(std::chrono::seconds d) override {
    waits.push_back(d.count());
    // The old value is compared, so a count of 3 gives true three times and then false, which ends
    // the loop.
    return left_-- > 0;
  }
  std::vector<long> waits;

 private:
  int left_;
};

}  // namespace

TEST(UpdateLoop, FirstCheckAfter20sThenEvery1800s) {
  CountingSleeper sleeper(3);
  int checks = 0;
  run_update_loop(sleeper, [&] { ++checks; });
  // Three waits succeed and each is followed by a check. The fourth wait is logged and refused,
  // hence four durations but three checks.
  EXPECT_EQ(sleeper.waits, (std::vector<long>{20, 1800, 1800, 1800}));
  EXPECT_EQ(checks, 3);

  InterruptibleSleeper real;
  std::thread loop([&] { run_update_loop(real, [] { FAIL() << "no check before 20 s"; }); });
  // The stop may arrive before the thread has begun to wait. It has to be remembered in that case
  // too, or the loop would sit out the 20 seconds and run the failing check.
  real.stop();
  loop.join();
}

// The leading v is stripped before the version is stored or shown. The signature is the plain word
// sig and is stored all the same: verifying it is left to the download.
TEST_F(Updater, CheckStoresTheRecordAndCallsTheHook) {
  announce(R"({"version":"v0.2.8","notes":"Fixes 'it'","platforms":{
        "linux-x86_64":{"url":"https://updates.test/pkg","signature":"sig"}}})");
  check_for_update(config_, http_, pending_, hooks_);
  ASSERT_TRUE(pending_.peek());
  EXPECT_EQ(pending_.peek()->version, "0.2.8");
  EXPECT_EQ(pending_.peek()->download_url, "https://updates.test/pkg");
  EXPECT_EQ(events_,
            (std::vector<std::string>{"eval " + update_available_script("0.2.8", "Fixes 'it'")}));
}

TEST_F(Updater, ChecksThatFindNothingChangeNothing) {
  // The slot starts with a known record, so a check that cleared or replaced it would show.
  pending_.replace(record("0.2.8", "MZ", "0.2.8"));
  for (
      auto [body, status] : std::vector<std::pair<std::string, long>>{
          {"", 204},
          {"", 500},
          {"not json", 200},
          {R"({"version":"0.2.7","url":"https://h/p","signature":"s"})", 200},
          {R"({"version":"0.2.9","platforms":{"windows-x86_64":{"url":"https://h/p","signature":"s"}}})",
           200}}) {
    announce(body, status);
    check_for_update(config_, http_, pending_, hooks_);
    EXPECT_EQ(pending_.peek()->version, "0.2.8") << body;
  }
  http_.responses.clear();  // transport failure
  check_for_update(config_, http_, pending_, hooks_);
  EXPECT_EQ(pending_.peek()->version, "0.2.8");
  // Looked at once after all rounds: neither the five answers nor the transport failure produced a
  // message for the page.
  EXPECT_TRUE(events_.empty());
}

// An endpoint that fails or sends an invalid release passes the question on to the next one. A
// 204, a body that is not JSON, or a valid release ends the search.
TEST_F(Updater, EndpointsAreTriedInOrderUntilOneAnswers) {
  // The plus sign of the running version is sent as %2B. The second template also shows that the
  // bundle type is filled in as unknown here.
  const std::string first = "https://a.test/v1/desktop/update/linux/x86_64/0.2.7%2B5";
  const std::string second = "https://b.test/linux/x86_64/0.2.7%2B5/unknown";
  config_.current_version = "0.2.7+5";
  config_.endpoints = {"https://a.test/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}",
                       "https://b.test/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}"};
  const std::string good = R"({"version":"0.2.8","url":"https://h/p","signature":"s"})";
  struct Case {
    // Empty means the first endpoint is left unscripted and so cannot be reached.
    std::optional<HttpResponse> first;
    CheckOutcome::Kind kind;
    bool asks_second;
  };
  const Case cases[] = {
      {HttpResponse{500, "oops"}, CheckOutcome::Kind::Update, true},  // no error recorded
      {std::nullopt, CheckOutcome::Kind::Update, true},               // transport failure
      {HttpResponse{200, R"({"version":"x"})"}, CheckOutcome::Kind::Update, true},  // invalid
      {HttpResponse{204, ""}, CheckOutcome::Kind::NoUpdate, false},
      {HttpResponse{200, "<html>"}, CheckOutcome::Kind::Error, false},  // not JSON: stop
      {HttpResponse{200, good}, CheckOutcome::Kind::Update, false},
  };
  for (const auto& c : cases) {
    http_.responses.clear();
    http_.requests.clear();
    if (c.first) http_.responses[first] = *c.first;
    // The second endpoint would offer an update in every round, so a NoUpdate or Error result can
    // only come from the first one's answer.
    http_.responses[second] = HttpResponse{200, good};
    CheckOutcome outcome = check_release(config_, http_);
    EXPECT_EQ(outcome.kind, c.kind) << (c.first ? c.first->body : "no answer");
    EXPECT_EQ(http_.requests.size(), c.asks_second ? 2u : 1u);
    EXPECT_EQ(http_.requests.front(), first);
    if (outcome.record) {
      EXPECT_EQ(outcome.record->current_version, "0.2.7+5");
    }
  }
  // Nothing valid anywhere: the last recorded error wins.
  http_.responses.clear();
  // The unreachable first endpoint records its text while the 503 from the second records none, so
  // the earlier text is what remains.
  http_.responses[second] = HttpResponse{503, ""};
  CheckOutcome outcome = check_release(config_, http_);
  EXPECT_EQ(outcome.kind, CheckOutcome::Kind::Error);
  EXPECT_EQ(outcome.error, "could not connect");
}

// The agent is stopped only once the package is verified and about to be launched, and the exit
// comes after the launch has succeeded. The words given to the installer's constructor end up
// behind /ARGS.
TEST_F(Updater, GoodPackageStopsTheAgentThenLaunchesAndExits) {
  pending_.replace(record("0.2.8", "MZ good", "0.2.8"));
  UpdateInstaller installer(config_, http_, launcher_, pending_, hooks_, {"a", "b"});
  installer.install_update();
  ASSERT_TRUE(launcher_.last);
  const std::string path = launcher_.last->installer_path;
  EXPECT_EQ(events_, (std::vector<std::string>{"eval " + download_progress_script(),
                                               "eval " + install_progress_script(), "stop_agent",
                                               "launch " + path, "exit 0"}));
  EXPECT_EQ(nsis_words(launcher_.last->install_mode, launcher_.last->launch_args,
                       launcher_.last->installer_args),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "a", "b"}));
  // The file name joins product and announced version; the exe ending goes with a package that
  // begins with MZ.
  EXPECT_EQ(fs::path(path).filename(), "Orvane Desktop-0.2.8-installer.exe");
  // The record was taken at the start, and success does not put it back.
  EXPECT_FALSE(pending_.peek());
}

// Covers what goes wrong before the package is accepted: a bad status, a signed version that
// differs from the announced one, and changed bytes. The agent keeps running and the record
// returns to the slot, so the user can try again.
TEST_F(Updater, DownloadFailuresRestoreTheRecordAndKeepTheAgent) {
  struct Case {
    std::string package;
    std::string signed_version;
    long status;
    std::string error;
  };
  const Case cases[] = {
      {"MZ", "0.2.8", 404, "`Download request failed with status: 404 Not Found`"},
      {"MZ", "0.2.8", 599, "`Download request failed with status: 599 <unknown status code>`"},
      {"MZ", "0.2.9", 200,
       "The update was signed for version 0.2.9 but the update endpoint announced version 0.2.8."},
  };
  for (const auto& c : cases) {
    events_.clear();
    UpdateRecord r = record("0.2.8", c.package, c.signed_version);
    // Only the status changes. The body stays a correctly signed package, so in the first two
    // cases the status alone causes the failure.
    http_.responses[r.download_url].status = c.status;
    pending_.replace(r);
    UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
    // Two events means download progress followed by the failure text: the install message was
    // never sent.
    ASSERT_EQ(events_.size(), 2u) << c.error;
    // Sixty characters are enough to tell the cases apart, as the two status texts already differ
    // after the first 38. The expected text is blanked first, as the script does it.
    EXPECT_NE(events_[1].find(blank_error(c.error).substr(0, 60)), std::string::npos) << events_[1];
    EXPECT_EQ(count("stop_agent"), 0u);
    EXPECT_EQ(pending_.peek()->version, "0.2.8");
  }
  // A package tampered with after signing.
  events_.clear();
  UpdateRecord r = record("0.2.8", "MZ", "0.2.8");
  // Replaces the bytes after record() signed the package MZ, so the signature no longer fits what
  // is downloaded.
  http_.responses[r.download_url].body = "MZ evil";
  pending_.replace(r);
  UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
  EXPECT_EQ(events_.back(), "eval " + install_failed_script("The signature verification failed"));
  EXPECT_FALSE(launcher_.last);
}

TEST_F(Updater, InstallStageFailuresLeavePendingEmpty) {
  // Once the package is downloaded and verified, a failure does not put the record back: the
  // next check that finds the update does. The operating system's text comes alone.
  struct Case {
    std::string package;
    std::string temp_root;
    std::string error;
  };
  const Case cases[] = {
      {"ELF", "", "invalid updater binary format"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), "", kBinaryNotInArchive},
      {"MZ", "/nonexistent-orvane-temp", "No such file or directory"},
  };
  for (const auto& c : cases) {
    events_.clear();
    // An empty temp_root selects the fixture's folder. It is set in each round, so one case's
    // setting does not leak into the next.
    config_.temp_root = c.temp_root.empty() ? temp_.string() : c.temp_root;
    pending_.replace(record("0.2.8", c.package, "0.2.8"));
    UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
    // The failure text is the last event, so no agent restart follows it: these failures come
    // before the agent would be stopped.
    EXPECT_EQ(events_.back(), "eval " + install_failed_script(c.error)) << c.error;
    EXPECT_FALSE(pending_.peek()) << c.error;
    EXPECT_FALSE(launcher_.last);
  }
}

TEST_F(Updater, PackagesAreFetchedOverHttpOrHttpsWithAnyValidSignature) {
  // The signature binds the bytes, whatever hop delivers them: http is fetched like https, with or
  // without a signed version, and the redirects of either may use http.
  const std::string unversioned = sign_for_test(key_, "MZ", "timestamp:1\tfile:pkg");
  const std::string versioned = sign_for_test(key_, "MZ", "timestamp:1\tversion:0.2.8");
  struct Case {
    std::string url;
    std::string signature;
  };
  const Case cases[] = {
      {"http://updates.test/pkg/u", unversioned}, {"HTTP://updates.test/pkg/u", unversioned},
      {"http://updates.test/pkg/v", versioned},   {"https://updates.test/pkg/u", unversioned},
      {"HTTPS://updates.test/pkg/v", versioned},
  };
  for (const auto& c : cases) {
    http_.requests.clear();
    http_.allow_http.clear();
    launcher_.last.reset();
    // The record is built the usual way, then its URL and signature are replaced, so the answer
    // for the new URL has to be scripted separately.
    UpdateRecord r = record("0.2.8", "MZ", "0.2.8");
    r.download_url = c.url;
    r.signature = c.signature;
    http_.responses[c.url] = HttpResponse{200, "MZ"};
    pending_.replace(r);
    UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
    EXPECT_EQ(http_.requests, std::vector<std::string>{c.url});
    // One entry, set to true: a single request went out and it permitted http, even when the
    // package URL itself is https.
    EXPECT_EQ(http_.allow_http, std::vector<bool>{true}) << c.url;
    EXPECT_TRUE(launcher_.last) << c.url;
  }

  // An older package signed for its own version is still refused over either scheme.
  for (const std::string url : {"http://updates.test/pkg/old", "https://updates.test/pkg/old"}) {
    launcher_.last.reset();
    // The signature is genuine but covers 0.2.6, while the record announces 0.2.8. Without the
    // version comparison an old package could be passed off as new.
    UpdateRecord replay = record("0.2.8", "MZ old", "0.2.6");
    replay.download_url = url;
    http_.responses[url] = HttpResponse{200, "MZ old"};
    pending_.replace(replay);
    UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
    EXPECT_FALSE(launcher_.last) << url;
    // The mismatch counts as a download failure, so the record is back in the slot.
    EXPECT_EQ(pending_.peek()->version, "0.2.8");
  }
}

// The check does not judge the download URL's scheme; that is left to the HTTP client once an
// install is asked for.
TEST_F(Updater, OtherSchemesAreAnnouncedAndTheDownloadFailsWithTheClientsText) {
  const std::string unversioned = sign_for_test(key_, "MZ", "timestamp:1\tfile:pkg");
  for (const std::string url : {"ftp://updates.test/pkg", "file:///tmp/pkg"}) {
    events_.clear();
    http_.requests.clear();
    http_.allow_http.clear();
    // The previous round's failed install put its record back. Emptying the slot makes sure that
    // what is found below came from this round's check.
    pending_.take();
    announce(R"({"version":"0.2.8","url":")" + url + R"(","signature":")" + unversioned + R"("})");
    check_for_update(config_, http_, pending_, hooks_);
    ASSERT_TRUE(pending_.peek()) << url;
    EXPECT_EQ(pending_.peek()->download_url, url);
    EXPECT_EQ(events_, std::vector<std::string>{"eval " + update_available_script("0.2.8", "")});

    // The client is asked (http and https allowed, as for every package) and its text reaches
    // the page; the record goes back and the agent runs on.
    http_.requests.clear();
    http_.allow_http.clear();
    events_.clear();
    UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
    EXPECT_EQ(http_.requests, std::vector<std::string>{url});
    EXPECT_EQ(http_.allow_http, std::vector<bool>{true});
    EXPECT_EQ(events_,
              (std::vector<std::string>{"eval " + download_progress_script(),
                                        "eval " + install_failed_script("could not connect")}));
    EXPECT_EQ(pending_.peek()->version, "0.2.8");
  }

  // Over http a signature that is no signature at all is announced too; the download's check
  // refuses it.
  events_.clear();
  announce(R"({"version":"0.2.8","url":"http://updates.test/pkg","signature":"not a signature"})");
  check_for_update(config_, http_, pending_, hooks_);
  EXPECT_EQ(events_.size(), 1u);
  http_.responses["http://updates.test/pkg"] = HttpResponse{200, "MZ"};
  UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
  // A starts-with test: rfind limited to position 0 finds the prefix there or not at all. The
  // wording after it is left open.
  EXPECT_EQ(events_.back().rfind("eval window.__orvaneUpdateFailed", 0), 0u) << events_.back();
  EXPECT_FALSE(launcher_.last);
}

// A failed launch is the one failure here that comes after the agent was stopped, so it has to be
// started again. The same script goes out twice, since the page that asked may be replaced once
// the agent is back.
TEST_F(Updater, FailedLaunchTellsThePageThenRestartsTheAgentAndKeepsTheFolder) {
  pending_.replace(record("0.2.8", "MZ", "0.2.8"));
  launcher_.error = "could not start the installer: Exec format error";
  UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
  // The page that asked is told, then the agent is started again with the same failure for the
  // page it will show.
  const std::string failed = install_failed_script(*launcher_.error);
  EXPECT_EQ(std::vector<std::string>(events_.end() - 3, events_.end()),
            (std::vector<std::string>{"launch " + launcher_.last->installer_path, "eval " + failed,
                                      "restart_agent " + failed}));
  EXPECT_FALSE(pending_.peek());
  // The installer file goes; its folder stays.
  EXPECT_FALSE(fs::exists(launcher_.last->installer_path));
  EXPECT_TRUE(fs::is_directory(fs::path(launcher_.last->installer_path).parent_path()));
  EXPECT_EQ(count("exit 0"), 0u);

  // A check that stored a newer update during the download keeps it.
  UpdateRecord newer = record("0.2.9", "MZ", "0.2.9");
  // The launcher still fails from the first half, so this install ends the same way.
  pending_.replace(record("0.2.8", "MZ", "0.2.8"));
  // Puts 0.2.9 into the slot while the 0.2.8 download is under way, after the installer has taken
  // its record. A failure that cleared or overwrote the slot would lose it.
  http_.during_get = [&] { pending_.replace(newer); };
  UpdateInstaller(config_, http_, launcher_, pending_, hooks_, {}).install_update();
  EXPECT_EQ(pending_.peek()->version, "0.2.9");
}

// The first request is held inside its download so that the second one surely finds it still
// running.
TEST_F(Updater, OneInstallAtATime) {
  pending_.replace(record("0.2.8", "MZ", "0.2.8"));
  // Set before the worker thread exists, so it needs no lock; later changes go through release().
  http_.hold = true;
  UpdateInstaller installer(config_, http_, launcher_, pending_, hooks_, {});
  EXPECT_TRUE(installer.request_install());
  EXPECT_FALSE(installer.request_install());
  // Has to come before wait_idle(), which would otherwise wait for a download that cannot finish.
  http_.release();
  // The worker writes to the request and event lists, so they are read only after it is done.
  installer.wait_idle();
  EXPECT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(count("eval " + download_progress_script()), 1u);
  // With nothing pending, a later request starts and ends quietly.
  events_.clear();
  // True shows that the finished install freed the way for a new one. The slot is empty by now, so
  // not even the progress text is sent.
  EXPECT_TRUE(installer.request_install());
  installer.wait_idle();
  EXPECT_TRUE(events_.empty());
}
