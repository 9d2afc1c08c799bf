/*
 * Tests the headless driver end to end: each test feeds a script of JSON lines to a driver over a
 * HeadlessHost whose root is a Probe, parses every output line as JSON, and checks the answers,
 * the events and what the probe recorded. The probe counts syncs and layouts, records events,
 * writes to the document, paints a toast, sends file-pick requests on certain keys, and reports
 * animation and redraw needs through fields the tests set. The fixture opens a document file in a
 * temporary directory and registers two action families: one writes its value and one always
 * fails. Some tests replace the host, fork a child process or mount a small file system.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "headless_app.h"
#include "headless_driver.h"
#include "headless_host.h"
#include "temp_dir.h"
#include "vexa/log.h"
#include "vexa/ui/layout.h"
#include "vexa/ui/portal.h"
#include "vexa/ui/text.h"
#include "vexa/ui/toast.h"

namespace vexa::ui {
namespace {

using nlohmann::json;

// A root that records what the host does to it and reacts to a few keys.
class Probe : public Widget {
 public:
  std::string_view type_name() const override { return "Probe"; }

  // Runs once per frame, so pick answers are seen on the frame after they arrive; active_frames
  // counts down here, and needs_animation_frame turns false once it reaches zero.
  void sync(persist::Document&, const FrameContext& ctx) override {
    ++syncs;
    last_ctx = ctx;
    poll_picks();
    if (active_frames > 0) --active_frames;
  }
  // Keeps the laid-out rectangle, which draw uses as the toast's area.
  void apply_layout(const LayoutEngine&, Rect rect) override {
    rect_ = rect;
    ++layouts;
  }
  // The toast is painted only while status is set, and that painted text is what the host reports
  // as its status.
  void draw(Canvas& canvas) override {
    canvas.fill_rect({0, 0, 10, 10}, Color{1, 0, 0, 1});
    if (status) toast::paint_transient(canvas, text, rect_, *status, 0);
  }
  // Only presses are handled: w writes "typed" into the document, s and c set and clear the toast,
  // l logs a warning, o and v send open and save pick requests. Every consumed press asks for a
  // redraw; releases and all other events are ignored.
  EventResult handle_event(const Event& event, persist::Document& doc) override {
    events.push_back(event);
    if (const auto* key = std::get_if<KeyEvent>(&event); key && key->pressed) {
      if (key->key == "w") doc.put_string(persist::kRoot, "typed", "w");
      if (key->key == "s") status = "Saving…";
      if (key->key == "c") status.reset();
      if (key->key == "l") log::warn("test", "probe: hello", {{"count", "3"}});
      if (key->key == "o")
        open_rx = portal::PickRequest::open("Attach file", "Attach").send_open_file();
      if (key->key == "v") save_rx = portal::PickRequest::save("Save", "Save", "a.txt").send();
      redraw = true;
      return EventResult::Consumed;
    }
    return EventResult::Ignored;
  }
  bool perform_semantic_action(std::string_view id, std::string_view action,
                               persist::Document&) override {
    return id == "probe.button" && action == "activate";
  }
  bool set_semantic_value(std::string_view id, std::string_view value,
                          persist::Document&) override {
    if (id != "probe.field") return false;
    field = value;
    return true;
  }
  // With the default publish_tree=false the node is empty, which the driver answers as "not
  // available yet".
  AccessNode accessibility() const override {
    if (!publish_tree) return {};
    return AccessNode{"window", "Probe", "", "", "probe", {}, {}};
  }
  // Busy while always_active is set or any counted frames remain.
  bool needs_animation_frame() const override { return always_active || active_frames > 0; }
  bool needs_redraw() const override { return redraw; }
  void reset_redraw() override { redraw = false; }

  // What each answered pick was, as the app saw it on its next frame.
  void poll_picks() {
    // Returns "" for a successful answer; the caller then fills in the file or the path.
    auto describe = [](auto& answer) -> std::string {
      if (auto* failed = std::get_if<portal::PickFailed>(&answer))
        return "failed: " + failed->error;
      if (std::holds_alternative<portal::PickCancelled>(answer)) return "cancelled";
      return "";
    };
    if (open_rx) {
      std::optional<portal::OpenAnswer> answer;
      const TryRecv r = open_rx->try_recv(answer);
      if (r == TryRecv::Value) {
        std::string seen = describe(*answer);
        if (auto* file = std::get_if<portal::OpenedFile>(&*answer)) {
          // Reads at most 64 bytes of the opened file; a failed or empty read gives empty text.
          char buffer[64] = {};
          const ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
          seen = "opened " + file->name() + ": " + std::string(buffer, n > 0 ? n : 0);
        }
        picks.push_back(seen);
      }
      // Empty means the request is still waiting; any other result ends the request, so its
      // receiver is dropped.
      if (r != TryRecv::Empty) open_rx.reset();
    }
    if (save_rx) {
      std::optional<portal::SaveAnswer> answer;
      const TryRecv r = save_rx->try_recv(answer);
      if (r == TryRecv::Value) {
        std::string seen = describe(*answer);
        if (auto* path = std::get_if<std::filesystem::path>(&*answer))
          seen = "save to " + path->string();
        picks.push_back(seen);
      }
      if (r != TryRecv::Empty) save_rx.reset();
    }
  }

  int syncs = 0;
  int layouts = 0;
  int active_frames = 0;
  bool always_active = false;
  // Starts true so that the first frame draws; reset_redraw clears it after each drawn frame.
  bool redraw = true;
  bool publish_tree = false;
  std::optional<std::string> status;
  std::string field;
  std::vector<Event> events;
  std::optional<portal::OpenReceiver> open_rx;
  std::optional<portal::SaveReceiver> save_rx;
  std::vector<std::string> picks;
  FrameContext last_ctx;
  TextRenderer text;
};

class DriverTest : public ::testing::Test {
 protected:
  // The probe is kept as a raw pointer while the host owns the widget. "test.write" stores its
  // string value under "invoked" and returns {"written": value}; "test.fail" always fails.
  void SetUp() override {
    dir = temp.path();
    auto doc = persist::open_file(dir / "document.sqlite3");
    ASSERT_TRUE(doc.has_value()) << doc.error();
    auto widget = std::make_unique<Probe>();
    probe = widget.get();
    host = std::make_unique<HeadlessHost>(std::move(widget), std::move(*doc), Size{320, 200});
    app.registry().register_family(
        "test.write",
        [](const json& value, persist::Document& d) -> std::expected<json, std::string> {
          d.put_string(persist::kRoot, "invoked", value.get<std::string>());
          return json{{"written", value}};
        });
    app.registry().register_family(
        "test.fail", [](const json&, persist::Document&) -> std::expected<json, std::string> {
          return std::unexpected(std::string("That action isn’t available."));
        });
  }
  // Closes the host, and with it the document, before the fixture's members are destroyed.
  void TearDown() override { host.reset(); }

  // Runs the script and returns every output line, parsed.
  std::vector<json> run(const std::string& script) {
    std::ostringstream out;
    {
      HeadlessDriver driver(*host, app, out);
      std::istringstream in(script);
      driver.run(in);
    }
    std::vector<json> lines;
    std::istringstream read(out.str());
    // Every output line must be JSON; a line that is not makes json::parse throw and fails the
    // test.
    for (std::string line; std::getline(read, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // Answers are the lines with an "answer" key, and events are picked out by their "event" value.
  static std::vector<json> answers(const std::vector<json>& lines) {
    std::vector<json> out;
    for (const json& l : lines) {
      if (l.contains("answer")) out.push_back(l);
    }
    return out;
  }
  static std::vector<json> events(const std::vector<json>& lines, const std::string& kind) {
    std::vector<json> out;
    for (const json& l : lines) {
      if (l.value("event", "") == kind) out.push_back(l);
    }
    return out;
  }
  std::vector<KeyEvent> keys() const {
    std::vector<KeyEvent> out;
    for (const Event& e : probe->events) {
      if (const auto* k = std::get_if<KeyEvent>(&e)) out.push_back(*k);
    }
    return out;
  }

  vexa::testing::TempDir temp{"vexa-driver-test"};
  std::filesystem::path dir;
  HeadlessApp app;
  Probe* probe = nullptr;
  std::unique_ptr<HeadlessHost> host;
};

// Only one frame draws, because redraw starts true, is cleared after that draw, and no key sets it
// again; layout gives the root the full 320 by 200 window.
TEST_F(DriverTest, FramesSyncEveryTimeAndDrawOnlyWhenAsked) {
  auto lines = run("{\"frames\":5}\n");
  auto a = answers(lines);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], (json{{"answer", "frames"}, {"ok", true}, {"frames", 5}}));
  EXPECT_EQ(probe->syncs, 6) << "the first frame plus five";
  EXPECT_EQ(host->frames_drawn(), 1u) << "the probe asked for one redraw only";
  EXPECT_EQ(probe->rect(), (Rect{0, 0, 320, 200}));
  EXPECT_EQ(lines.back(), (json{{"event", "done"}}));
}

// The command line, then the expected key name, typed text and modifiers of the press.
struct KeyCase {
  std::string command;
  std::string key;
  std::string text;
  Modifiers modifiers;
};

class Keys : public DriverTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, PressThenRelease) {
  auto a = answers(run(GetParam().command + "\n"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0]["ok"].get<bool>()) << a[0].dump();
  const auto k = keys();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_TRUE(k[0].pressed);
  EXPECT_FALSE(k[1].pressed);
  EXPECT_EQ(k[0].key, GetParam().key);
  EXPECT_EQ(k[1].key, GetParam().key);
  EXPECT_EQ(k[0].text, GetParam().text);
  EXPECT_EQ(k[1].text, "") << "a release types nothing";
  EXPECT_EQ(k[0].modifiers, GetParam().modifiers);
}

// Shift turns "e" into "E", ctrl, alt and cmd type nothing, "Space" types " ", and a named key
// such as Delete types nothing.
INSTANTIATE_TEST_SUITE_P(
    Driver, Keys,
    ::testing::Values(KeyCase{R"({"key":"e"})", "e", "e", {}},
                      KeyCase{R"({"key":"e","shift":true})", "E", "E", {.shift = true}},
                      KeyCase{R"({"key":"a","ctrl":true})", "a", "", {.ctrl = true}},
                      KeyCase{R"({"key":"Delete","shift":true})", "Delete", "", {.shift = true}},
                      KeyCase{R"({"key":"Space"})", "Space", " ", {}},
                      KeyCase{R"({"key":"?"})", "?", "?", {}},
                      KeyCase{R"({"key":"ä","alt":true})", "ä", "", {.alt = true}},
                      KeyCase{R"({"key":"F5","cmd":true})", "F5", "", {.cmd = true}}));

// The last click names the button "left", which is answered as not ok; the four other commands are
// delivered in order.
TEST_F(DriverTest, PointerCommandsDeliverInOrder) {
  auto a = answers(run(R"({"click":[40,50]}
{"click":[41,51],"button":"secondary"}
{"drag":[[0,0],[80,0]]}
{"scroll":[0,-30],"at":[5,6]}
{"click":[1,1],"button":"left"}
)"));
  ASSERT_EQ(a.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(a[i]["ok"].get<bool>()) << a[i].dump();
  EXPECT_FALSE(a[4]["ok"].get<bool>());

  std::vector<PointerEvent> p;
  const ScrollEvent* scroll = nullptr;
  for (const Event& e : probe->events) {
    if (const auto* pe = std::get_if<PointerEvent>(&e)) p.push_back(*pe);
    if (const auto* se = std::get_if<ScrollEvent>(&e)) scroll = se;
  }
  // One pointer event comes before each press, so the first click fills indices 0 to 2 and the
  // secondary click's press sits at index 4.
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(p[1].type, PointerEvent::Type::Press);
  EXPECT_EQ(p[2].type, PointerEvent::Type::Release);
  EXPECT_EQ(p[2].x, 40);
  EXPECT_EQ(p[4].type, PointerEvent::Type::Press);
  EXPECT_EQ(p[4].button, PointerButton::Secondary);
  EXPECT_EQ(p.back().type, PointerEvent::Type::Release);
  EXPECT_EQ(p.back().x, 80) << "the drag ends where it was asked to";
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->dy, -30);
  EXPECT_EQ(scroll->x, 5);
}

TEST_F(DriverTest, ScreenshotIsAPngOfTheWindowSize) {
  const auto first = dir / "a.png", second = dir / "b.png";
  auto a = answers(
      run(fmt::format("{{\"screenshot\":\"{}\"}}\n{{\"resize\":[400,300]}}\n"
                      "{{\"screenshot\":\"{}\"}}\n{{\"screenshot\":\"/no/such/dir/x.png\"}}\n",
                      first.string(), second.string())));
  ASSERT_EQ(a.size(), 4u);
  // Checks the PNG signature bytes 1 to 3, then reads the big-endian width and height at offsets
  // 16 and 20 of the header.
  auto png_size = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> h(24);
    in.read(reinterpret_cast<char*>(h.data()), 24);
    EXPECT_EQ(std::string(h.begin() + 1, h.begin() + 4), "PNG");
    auto be = [&](int at) {
      return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3];
    };
    return std::pair{be(16), be(20)};
  };
  EXPECT_EQ(png_size(first), (std::pair{320, 200}));
  EXPECT_EQ(png_size(second), (std::pair{400, 300}));
  EXPECT_EQ(a[2]["width"], 400);
  EXPECT_EQ(probe->last_ctx.window.width, 400);
  // A directory that does not exist gives an error prefixed "screenshot:".
  EXPECT_FALSE(a[3]["ok"].get<bool>());
  EXPECT_NE(a[3]["error"].get<std::string>().find("screenshot:"), std::string::npos);
}

TEST_F(DriverTest, AnsweredInvokeIsOnDisk) {
  const auto lines = run(R"({"invoke":{"type":"test.write","value":"archived"}}
{"invoke":{"type":"test.fail","value":1}}
{"invoke":{"type":"test.none","value":1}}
)");
  auto a = answers(lines);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0],
            (json{{"answer", "invoke"}, {"ok", true}, {"result", {{"written", "archived"}}}}));
  EXPECT_EQ(a[1]["error"], "That action isn’t available.");
  EXPECT_EQ(a[2]["error"], "invoke: no action family \"test.none\" is registered");
  // Two entries in the history: the write and the failed action; the unregistered type adds none.
  EXPECT_EQ(app.registry().history().size(), 2u);
}

TEST_F(DriverTest, AnInvokeAnsweredAsFailedNeverLandsLater) {
  // A document on a file system that fills up.
  const std::filesystem::path small = dir / "small";
  std::filesystem::create_directory(small);
  // A 1 MiB tmpfs needs mount rights, so the test is skipped where the mount fails.
  if (std::system(("mount -t tmpfs -o size=1m tmpfs " + small.string() + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    std::filesystem::path at;
    // The host is reset before this scope ends, so the document is closed by the time the unmount
    // runs.
    ~Unmount() { std::system(("umount " + at.string()).c_str()); }
  } unmount{small};
  auto doc = persist::open_file(small / "document.sqlite3");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  host = std::make_unique<HeadlessHost>(std::make_unique<Probe>(), std::move(*doc), Size{100, 100});
  {
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes 4096-byte blocks until a write fails, which leaves the file system full.
    while (filler.write(block.data(), block.size())) {
    }
  }
  auto a = answers(run(R"({"invoke":{"type":"test.write","value":"lost"}}
)"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_FALSE(a[0]["ok"].get<bool>());
  EXPECT_NE(a[0]["error"].get<std::string>().find("could not be saved"), std::string::npos);
  // The failed action's changes are dropped, not left pending.
  EXPECT_FALSE(host->document().has_pending_changes());
  EXPECT_EQ(host->document().get_string(persist::kRoot, "invoked"), std::nullopt);

  // Room again: the next commit must not bring the failed action back.
  std::filesystem::remove(small / "filler");
  // A later, unrelated change and commit must not carry the dropped write with it; reopening the
  // file checks what actually landed.
  host->document().put_bool(persist::kRoot, "other", true);
  ASSERT_TRUE(host->commit());
  host.reset();
  auto reopened = persist::open_file(small / "document.sqlite3");
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ((*reopened)->get_string(persist::kRoot, "invoked"), std::nullopt);
}

TEST_F(DriverTest, AnsweredInvokeSurvivesAnAbruptExit) {
  // The child opens the document itself, and the parent's host is closed first.
  host.reset();  // the child process opens the document itself
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto doc = persist::open_file(dir / "document.sqlite3");
    if (!doc) _exit(2);
    HeadlessHost h(std::make_unique<Probe>(), std::move(*doc), Size{100, 100});
    std::ostringstream out;
    HeadlessDriver driver(h, app, out);
    driver.handle_line(R"({"invoke":{"type":"test.write","value":"kept"}})");
    // No destructors, no final commit: only what the answer promised may be on disk.
    if (out.str().find("\"ok\":true") == std::string::npos) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto reopened = persist::open_file(dir / "document.sqlite3");
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ((*reopened)->get_string(persist::kRoot, "invoked"), "kept");
}

TEST_F(DriverTest, ChangesMadeByEventsAreCommitted) {
  const auto out = dir / "doc.json";
  // Key w writes "typed"; the doc command then writes the committed document out as JSON.
  auto a = answers(run(fmt::format("{{\"key\":\"w\"}}\n{{\"doc\":\"{}\"}}\n", out.string())));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_FALSE(host->document().has_pending_changes());
  std::ifstream in(out);
  EXPECT_EQ(json::parse(in)["typed"], "w");
}

TEST_F(DriverTest, StatusEventsOnlyWhenThePaintedTextChanges) {
  // s paints "Saving…", the frames repaint the same text, x redraws without changing it, c clears
  // it: two status events only, the second with null text.
  const auto lines = run(R"({"key":"s"}
{"frames":3}
{"key":"x"}
{"key":"c"}
{"frames":2}
)");
  const auto status = events(lines, "status");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0], (json{{"event", "status"}, {"text", "Saving…"}}));
  EXPECT_EQ(status[1], (json{{"event", "status"}, {"text", nullptr}}));
}

TEST_F(DriverTest, LogEventsAreEchoed) {
  const auto logs = events(run("{\"key\":\"l\"}\n"), "log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["target"], "test");
  EXPECT_EQ(logs[0]["level"], "warn");
  EXPECT_EQ(logs[0]["message"], "probe: hello");
  EXPECT_EQ(logs[0]["count"], "3");
}

TEST_F(DriverTest, WaitIdleRunsFramesUntilTheRootSettles) {
  probe->active_frames = 4;
  // Four active frames: wait_idle keeps running frames until the countdown is spent and the root
  // is idle.
  auto a = answers(run("{\"wait_idle\":2000}\n"));
  EXPECT_EQ(a[0]["idle"], true);
  EXPECT_EQ(probe->active_frames, 0);
  EXPECT_GE(probe->syncs, 4);

  probe->always_active = true;
  const auto start = std::chrono::steady_clock::now();
  // A root that is always active never goes idle, so wait_idle gives up after 60 ms, and wait_ms
  // adds 40 more, so the whole run takes at least 100 ms.
  a = answers(run("{\"wait_idle\":60}\n{\"wait_ms\":40}\n"));
  EXPECT_EQ(a[0]["idle"], false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_TRUE(a[1]["ok"].get<bool>());
}

TEST_F(DriverTest, PickAnswersTheOldestWaitingPicker) {
  const auto notes = dir / "notes.txt";
  std::ofstream(notes) << "hello";
  // Traced order: the first pick opens notes.txt; the save is older than the second open, so
  // /out/a.txt goes to the save and the next cancel goes to that open. The third open gets a
  // missing file and fails with the system's error text; then nothing waits, and an empty path or
  // a path with a cancel is refused.
  auto a = answers(run(fmt::format(R"({{"key":"o"}}
{{"pick":{{"path":"{}"}}}}
{{"key":"v"}}
{{"key":"o"}}
{{"pick":{{"path":"/out/a.txt"}}}}
{{"pick":{{"cancel":true}}}}
{{"key":"o"}}
{{"pick":{{"path":"{}"}}}}
{{"pick":{{"cancel":true}}}}
{{"pick":{{"path":""}}}}
{{"pick":{{"cancel":true,"path":"/x"}}}}
)",
                                   notes.string(), (dir / "gone").string())));
  ASSERT_EQ(a.size(), 11u);
  for (int i : {1, 4, 5, 7}) {
    EXPECT_EQ(a[i], (json{{"answer", "pick"}, {"ok", true}})) << i;
  }
  EXPECT_EQ(a[8], (json{{"answer", "pick"}, {"ok", false}, {"error", "no file picker is open"}}));
  EXPECT_FALSE(a[9]["ok"].get<bool>()) << "an empty path is no answer";
  EXPECT_FALSE(a[10]["ok"].get<bool>()) << "a path and a cancel at once";
  EXPECT_EQ(probe->picks,
            (std::vector<std::string>{"opened notes.txt: hello", "save to /out/a.txt", "cancelled",
                                      "failed: No such file or directory"}));
}

TEST_F(DriverTest, BadLinesAreAnsweredAndTheScriptGoesOn) {
  // Ten lines give nine answers because the empty line gets none; a line that is not JSON is
  // answered with a null command name.
  const auto lines = run(R"({"fly":1}
not json

{"frames":-1}
{"key":"NoSuchKey"}
{"a11y":"/tmp/x.json"}
{"resources":"/tmp/r.json"}
{"pick":{"cancel":true}}
{"semantic":{"id":"probe.button","action":"activate"}}
{"frames":1}
)");
  auto a = answers(lines);
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[0], (json{{"answer", "fly"}, {"ok", false}, {"error", "unknown command \"fly\""}}));
  EXPECT_EQ(a[1]["answer"], nullptr);
  EXPECT_FALSE(a[1]["ok"].get<bool>());
  EXPECT_FALSE(a[2]["ok"].get<bool>());
  EXPECT_EQ(a[3]["error"], "key: unknown key name \"NoSuchKey\"");
  // The probe does not publish a tree by default.
  EXPECT_EQ(a[4]["error"], "a11y: the accessibility tree is not available yet");
  EXPECT_EQ(a[5]["error"], "resources: the resource tree is not available yet");
  EXPECT_FALSE(a[6]["ok"].get<bool>());
  EXPECT_EQ(a[7], (json{{"answer", "semantic"}, {"ok", true}, {"accepted", true}}));
  EXPECT_TRUE(a[8]["ok"].get<bool>());
  EXPECT_EQ(lines.back(), (json{{"event", "done"}}));
}

TEST_F(DriverTest, SetValueCarriesItsTextToTheRoot) {
  // A missing value is declined rather than failed, a non-string value is an error, and another id
  // is declined by the probe.
  const auto lines =
      run(R"({"semantic":{"id":"probe.field","action":"set_value","value":"ada@example.test"}}
{"semantic":{"id":"probe.field","action":"set_value"}}
{"semantic":{"id":"probe.field","action":"set_value","value":7}}
{"semantic":{"id":"probe.other","action":"set_value","value":"x"}}
)");
  auto a = answers(lines);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0]["accepted"], true);
  EXPECT_EQ(a[1]["accepted"], false);
  EXPECT_EQ(a[2]["error"], "semantic: \"value\" must be a string");
  EXPECT_EQ(a[3]["accepted"], false);
  EXPECT_EQ(probe->field, "ada@example.test");
}

TEST_F(DriverTest, AccessibilityTreeIsWrittenOnceTheRootPublishesOne) {
  probe->publish_tree = true;
  const auto out = dir / "a11y.json";
  auto a = answers(run(fmt::format("{{\"a11y\":\"{}\"}}\n", out.string())));
  ASSERT_TRUE(a[0]["ok"].get<bool>()) << a[0].dump();
  std::ifstream in(out);
  const json tree = json::parse(in);
  EXPECT_EQ(tree["role"], "window");
  EXPECT_EQ(tree["name"], "Probe");
  // The probe's node had no children, yet the written tree still carries an empty array.
  EXPECT_TRUE(tree["children"].is_array());
}

TEST_F(DriverTest, TextScaleReachesTheRoot) {
  // A scale of 0 is refused, so the 1.5 set before it is what the root and its theme see.
  auto a = answers(run("{\"text_scale\":1.5}\n{\"text_scale\":0}\n"));
  EXPECT_TRUE(a[0]["ok"].get<bool>());
  EXPECT_FALSE(a[1]["ok"].get<bool>());
  EXPECT_FLOAT_EQ(probe->last_ctx.text_scale, 1.5f);
  EXPECT_FLOAT_EQ(probe->last_ctx.theme().text_scale, 1.5f);
}

}  // namespace
}  // namespace vexa::ui
