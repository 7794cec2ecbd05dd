// Log records, handler precedence and the three error modes.
#include "tests/platform/kinevo/engine_fixture.h"

#include <csetjmp>
#include <cstring>
#include <string>
#include <thread>

using namespace kinevo::testing;

namespace {

// Follows a log record from the engine call that raises it to the handler that receives it, and
// shows how an error ends in each error mode. Handlers are plain function pointers and can hold no
// state, so they leave what they saw in the variables below, which MessageTest clears before each
// test. EngineTest starts each test in throw mode, so a test that needs another mode sets it
// itself. Scripted messages make a named engine call raise a chosen record the next time it runs.
std::string global_seen, tls_seen;
int global_level = -1;
void GlobalHandler(const kvLogRecord* r) {
  global_seen = r->message;
  global_level = r->level;
}
void TlsHandler(const kvLogRecord* r) { tls_seen = r->message; }

}  // namespace

class MessageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    global_seen.clear();
    tls_seen.clear();
    global_level = -1;
  }
};

TEST_F(MessageTest, ThreadHandlerTakesPrecedenceOverTheGlobalOne) {
  EXPECT_EQ(kvu_setLogHandler(GlobalHandler), nullptr);
  EXPECT_EQ(_kvPRIVATE_getGlobalLogHandler(), &GlobalHandler);
  kvu_message(kvLOG_INFO, 1, "file.cpp", "Func", "hello %d", 7);
  EXPECT_EQ(global_seen, "hello 7");
  // Both setters return the handler they replace, null if there was none, which is what lets
  // callers restore it.
  EXPECT_EQ(_kvPRIVATE_setTlsLogHandler(TlsHandler), nullptr);
  kvu_message(kvLOG_INFO, 0, nullptr, nullptr, "mine");
  EXPECT_EQ(tls_seen, "mine");
  // The old text is still here, so the record went to one handler and not to both.
  EXPECT_EQ(global_seen, "hello 7");
  // another thread has no handler of its own
  std::thread([] { kvu_message(kvLOG_WARNING, 0, nullptr, nullptr, "theirs"); }).join();
  EXPECT_EQ(global_seen, "theirs");
  EXPECT_EQ(_kvPRIVATE_setTlsLogHandler(nullptr), &TlsHandler);
  EXPECT_EQ(kvu_setLogHandler(nullptr), &GlobalHandler);
}

TEST_F(MessageTest, WarningsGoToTheUserHookWhenSet) {
  kvu_setLogHandler(GlobalHandler);
  kvu_warning("w%d", 1);
  EXPECT_EQ(global_seen, "w1");
  EXPECT_EQ(global_level, kvLOG_WARNING);
  // Static because a lambda that becomes a plain function pointer cannot capture a local.
  static std::string hooked;
  kvu_user_warning = [](const char* msg) { hooked = msg; };
  kvu_warning("w%d", 2);
  EXPECT_EQ(hooked, "w2");
  // Still the first warning: the hook replaces the log handler and does not run beside it.
  EXPECT_EQ(global_seen, "w1");
}

TEST_F(MessageTest, ErrorModes) {
  kvu_setLogHandler(GlobalHandler);
  kvu_setErrorMode(kvERRMODE_RETURN);
  kvu_error("soft %s", "failure");  // returns after the handler
  EXPECT_EQ(global_seen, "soft failure");
  EXPECT_EQ(global_level, kvLOG_ERROR);

  kvu_setErrorMode(kvERRMODE_THROW);
  try {
    kvu_error("hard %d", 3);
    FAIL() << "kvu_error returned in throw mode";
  } catch (const kinevo::EngineError& e) {
    EXPECT_STREQ(e.what(), "hard 3");
  }
  // Both errors count, the one that returned and the one that threw.
  EXPECT_EQ(kvtest_errorCount(), 2);
  EXPECT_STREQ(kvtest_lastError(), "hard 3");
  // The old mode is returned even when the new one is refused, so only the next line shows the
  // refusal.
  EXPECT_EQ(kvu_setErrorMode(42), kvERRMODE_THROW);  // unknown modes are ignored
  EXPECT_EQ(kvu_getErrorMode(), kvERRMODE_THROW);
}

TEST_F(MessageTest, ExitModeEndsTheProcessWithTheMessage) {
  // The block runs in a child process, so neither the exit nor the mode change reaches later
  // tests.
  EXPECT_EXIT(
      {
        kvu_setErrorMode(kvERRMODE_EXIT);
        kvu_error("fatal %s", "thing");
      },
      ::testing::ExitedWithCode(1), "ERROR: fatal thing");
}

namespace {
// One per thread, because a long jump must land in a live frame of the thread that makes it.
thread_local std::jmp_buf* trap_jump = nullptr;
thread_local char trap_message[2048];
void TrapHandler(const kvLogRecord* r) {
  if (r->level != kvLOG_ERROR) return;
  if (r->prefix) std::snprintf(trap_message, sizeof(trap_message), "%s: %s", r->prefix, r->message);
  else std::snprintf(trap_message, sizeof(trap_message), "%s", r->message);
  std::longjmp(*trap_jump, 1);
}
}  // namespace

TEST_F(MessageTest, AThreadHandlerMayLongJumpOutOfAStep) {
  ModelPtr m = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(m.get()));
  kvtest_scriptMessage("kv_step", kvLOG_ERROR, "Engine", "scripted failure");
  std::jmp_buf jump;
  trap_jump = &jump;
  kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(TrapHandler);
  volatile bool jumped = false;
  // setjmp gives 0 at first and 1 when TrapHandler jumps, so the else branch proves the jump.
  if (setjmp(jump) == 0) {
    kv_step(m.get(), d.get());
  } else {
    jumped = true;
  }
  // Restored on both paths, as the jump buffer dies with this test.
  _kvPRIVATE_setTlsLogHandler(previous);
  EXPECT_TRUE(jumped);
  EXPECT_STREQ(trap_message, "Engine: scripted failure");
  EXPECT_EQ(d->time, 0);
  // the script was used up: the next step runs
  kv_step(m.get(), d.get());
  EXPECT_GT(d->time, 0);
}

TEST_F(MessageTest, ScriptedRecordsReachHandlersAtTheirLevel) {
  kvu_setLogHandler(GlobalHandler);
  ModelPtr m = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(m.get()));
  kvtest_scriptMessage("kv_forward", kvLOG_INFO, nullptr, "note");
  kv_forward(m.get(), d.get());
  EXPECT_EQ(global_seen, "note");
  EXPECT_EQ(global_level, kvLOG_INFO);
  kvtest_scriptMessage("kv_forward", kvLOG_ERROR, "P", "boom");
  // GlobalHandler returns, then throw mode from the fixture raises the exception.
  EXPECT_THROW(kv_forward(m.get(), d.get()), kinevo::EngineError);
  EXPECT_EQ(kvtest_callCount("kv_forward"), 2);
}

TEST_F(MessageTest, LogConfigRoundTrips) {
  kvLogConfig saved, cfg;
  kvu_getLogConfig(&saved);
  cfg = saved;
  cfg.topic_mask = 0x5;
  kvu_setLogConfig(&cfg);
  kvLogConfig back;
  kvu_getLogConfig(&back);
  EXPECT_EQ(back.topic_mask, 0x5u);
  kvu_setLogConfig(&saved);
}
