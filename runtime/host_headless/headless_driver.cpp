/*
 * Runs a script of JSON command lines against the headless host. A reader thread fills a LineQueue
 * while run keeps the host's frames going. Each line goes through handle_line, which picks the
 * command name, and then execute, which checks arguments with the *_arg helpers (they throw
 * CommandError) and turns the command into events, host calls or action requests. Every answer,
 * log event and status change leaves through write, which emits one line at a time under
 * out_mutex_. When the root is an ActionProvider, an ActionHost answers resource operations, and
 * those replies can arrive from later frames.
 */
#include "headless_driver.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <set>
#include <thread>

#include "vexa/atomic_write.h"
#include "vexa/log.h"

namespace vexa::ui {
namespace {

using Json = nlohmann::ordered_json;

// A bad argument; caught by handle_line and answered as the command's error.
struct CommandError {
  // Becomes the answer's "error".
  std::string text;
  // Written as the answer's "code" only when non-empty.
  std::string code;
};

// Throwing ends the command at once from any depth of argument checking; handle_line turns the
// throw into an ok:false answer.
[[noreturn]] void fail(std::string text, std::string code = {}) {
  throw CommandError{std::move(text), std::move(code)};
}

// Checked in this order, so a command's modifiers ("shift", "button", "at") never win.
constexpr std::array<const char*, 20> kCommands = {
    "frames",   "wait_ms", "wait_idle", "key",        "text",       "move", "click",
    "drag",     "scroll",  "resize",    "text_scale", "screenshot", "doc",  "a11y",
    "semantic", "invoke",  "resources", "resolve",    "search",     "pick"};

// How long the driver waits for an operation that answers later (a refresh, a save).
constexpr auto kAnswerLimit = std::chrono::seconds(120);

// Multi-character key names the "key" command accepts; any other string longer than one character
// fails as unknown.
const std::set<std::string> kNamedKeys = {
    "Enter", "Escape", "Tab",       "Space",  "Up",       "Down",   "Left", "Right", "Home",
    "End",   "Delete", "Backspace", "PageUp", "PageDown", "Insert", "F1",   "F2",    "F3",
    "F4",    "F5",     "F6",        "F7",     "F8",       "F9",     "F10",  "F11",   "F12"};

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but gives
// 1, so it counts as a single-character key.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Only JSON integers pass: 3.0 and "3" fail, and a negative integer fails after conversion.
std::int64_t count_arg(const nlohmann::json& v, const std::string& name) {
  if (!v.is_number_integer() && !v.is_number_unsigned()) {
    fail(fmt::format("{}: expected a non-negative whole number", name));
  }
  const std::int64_t n = v.get<std::int64_t>();
  if (n < 0) fail(fmt::format("{}: expected a non-negative whole number", name));
  return n;
}

// Rejects anything that is not a number or not finite, so later range checks and arithmetic see
// real values.
double number_arg(const nlohmann::json& v, const std::string& name) {
  if (!v.is_number()) fail(fmt::format("{}: expected a number", name));
  const double d = v.get<double>();
  if (!std::isfinite(d)) fail(fmt::format("{}: expected a finite number", name));
  return d;
}

// Both elements must be numbers, and each then passes number_arg's finiteness check; [10, 20.5]
// gives {10, 20.5}.
Point point_arg(const nlohmann::json& v, const std::string& name) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
    fail(fmt::format("{}: expected [x, y]", name));
  }
  return {number_arg(v[0], name), number_arg(v[1], name)};
}

// Rejects the empty string as well as non-strings.
std::string string_arg(const nlohmann::json& v, const std::string& name) {
  if (!v.is_string() || v.get<std::string>().empty()) {
    fail(fmt::format("{}: expected a non-empty string", name));
  }
  return v.get<std::string>();
}

// The flags sit in the command object next to the command key, e.g. {"key":"s","ctrl":true}; an
// absent flag means false, and a non-boolean fails the command.
Modifiers modifiers_of(const nlohmann::json& command) {
  Modifiers m;
  auto flag = [&](const char* name) {
    auto it = command.find(name);
    if (it == command.end()) return false;
    if (!it->is_boolean()) fail(fmt::format("key: \"{}\" must be true or false", name));
    return it->get<bool>();
  };
  m.shift = flag("shift");
  m.ctrl = flag("ctrl");
  m.alt = flag("alt");
  m.cmd = flag("cmd");
  return m;
}

// Recurses through children first; "position" and "set_size" are written only for nodes whose
// set_size is above zero.
nlohmann::json access_json(const AccessNode& node) {
  nlohmann::json children = nlohmann::json::array();
  for (const AccessNode& child : node.children) children.push_back(access_json(child));
  nlohmann::json out = {
      {"role", node.role},   {"name", node.name}, {"description", node.description},
      {"value", node.value}, {"id", node.id},     {"states", node.states},
      {"children", children}};
  if (node.set_size > 0) {
    out["position"] = node.position;
    out["set_size"] = node.set_size;
  }
  return out;
}

// Goes through atomic_write; a failure becomes this command's error, prefixed with the command
// name.
void write_file(const std::string& command, const std::string& path, const std::string& text) {
  auto written = atomic_write(path, text);
  if (!written) fail(fmt::format("{}: {}", command, written.error()));
}

// Lines read ahead by a reader thread, so that frames keep running while the script's writer
// thinks about its next command.
class LineQueue {
 public:
  // Notifies after the lock is released, so the woken waiter can take the lock at once.
  void push(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    ready_.notify_all();
  }
  // After close, wait returns true even with no lines; pop then gives nullopt, which ends run's
  // loop.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // Ends the current wait without a line (work was posted to the host).
  void poke() {
    {
      std::lock_guard lock(mutex_);
      poked_ = true;
    }
    ready_.notify_all();
  }
  // Waits until a line is ready, the queue is closed, a poke, or `until` passes (nullopt:
  // forever). Returns true when there is a line or the queue is closed.
  bool wait(std::optional<Clock::time_point> until) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !lines_.empty() || closed_ || poked_; };
    if (!until) {
      ready_.wait(lock, ready);
    } else {
      ready_.wait_until(lock, *until, ready);
    }
    poked_ = false;
    return !lines_.empty() || closed_;
  }
  // Lines pushed before close still come out in order; nullopt only once the deque is empty.
  std::optional<std::string> pop() {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
  bool poked_ = false;
};

}  // namespace

// action_host_ exists only when the root is an ActionProvider, and its commit callback saves the
// document. serve runs after action_host_ is set because the endpoint is built on it.
HeadlessDriver::HeadlessDriver(HeadlessHost& host, HeadlessApp& app, std::ostream& out,
                               std::string_view app_id)
    : host_(host), app_(app), out_(out) {
  if (auto* provider = dynamic_cast<actions::ActionProvider*>(&host_.root())) {
    action_host_ = std::make_unique<actions::ActionHost>(*provider, host_.document(),
                                                         [this] { return host_.commit(); });
    serve(*provider, app_id);
  }
  // The sink id is kept so the destructor can remove exactly this sink.
  log_sink_ = log::add_sink([this](const log::Event& event) { echo_log(event); });
  host_.set_status_listener([this](const std::optional<std::string>& text) {
    Json line;
    line["event"] = "status";
    // JSON null when no toast text is painted.
    line["text"] = text ? Json(*text) : Json(nullptr);
    write(line);
  });
}

// Without an app id nothing is served. A missing path or an endpoint that will not start is only
// logged, and scripted commands keep working. Endpoint work is handed to host_.post, so it runs
// inside a frame's run_posted.
void HeadlessDriver::serve(actions::ActionProvider& provider, std::string_view app_id) {
  if (app_id.empty()) return;
  auto path = actions::endpoint_path(app_id);
  if (!path) {
    log::warn("vexa::host", "actions: no endpoint", {{"error", path.error()}});
    return;
  }
  auto endpoint =
      actions::Endpoint::start(*path, *action_host_, provider.search_provider(),
                               [this](std::function<void()> work) { host_.post(std::move(work)); });
  if (!endpoint) {
    log::warn("vexa::host", "actions: no endpoint", {{"error", endpoint.error()}});
    return;
  }
  endpoint_ = std::move(*endpoint);
}

void HeadlessDriver::echo_log(const log::Event& event) {
  Json line;
  line["event"] = "log";
  // Parsing without exceptions yields a discarded value on bad input; then only "event":"log" is
  // written.
  Json fields = Json::parse(log::to_json_line(event), nullptr, false);
  if (fields.is_object()) {
    for (auto& [key, value] : fields.items()) line[key] = value;
  }
  write(line);
}

// Both the sink and the listener capture this, so they are detached before the driver's members go
// away.
HeadlessDriver::~HeadlessDriver() {
  log::remove_sink(log_sink_);
  host_.set_status_listener(nullptr);
}

void HeadlessDriver::write(const Json& line) {
  // The replace handler swaps invalid UTF-8 in strings instead of throwing; the text is built
  // before the lock so that only the output itself is serialized.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(out_mutex_);
  out_ << text << '\n';
  out_.flush();
}

// The waker makes host_.post end the queue's wait, so work posted by the endpoint runs in a frame
// without waiting for the next script line.
void HeadlessDriver::run(std::istream& in) {
  LineQueue queue;
  host_.set_waker([&queue] { queue.poke(); });
  std::thread reader([&] {
    std::string line;
    while (std::getline(in, line)) queue.push(line);
    queue.close();
  });
  // One frame before the first command, so the root is synced and painted before anything is
  // delivered.
  host_.run_frame();
  for (;;) {
    // Between commands: frames at the root's cadence until the next line is there.
    while (!queue.wait(host_.next_frame_due())) host_.run_frame();
    std::optional<std::string> line = queue.pop();
    // nullopt only after the reader has closed the queue and every line is taken.
    if (!line) break;
    handle_line(*line);
  }
  // The reader has already finished here, since the queue was closed and drained.
  reader.join();
  host_.set_waker(nullptr);
  Json done;
  done["event"] = "done";
  write(done);
}

// Lines of only spaces, tabs or CR get no answer. Bad JSON or a non-object is answered with
// "answer": null.
void HeadlessDriver::handle_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  Json answer;
  const nlohmann::json command = nlohmann::json::parse(line, nullptr, false);
  if (command.is_discarded() || !command.is_object()) {
    answer["answer"] = nullptr;
    answer["ok"] = false;
    answer["error"] = command.is_discarded() ? "malformed command: not valid JSON"
                                             : "malformed command: expected a JSON object";
    write(answer);
    return;
  }
  std::string name;
  // With {"key":"a","text":"b"} the command is "key", because it comes earlier in kCommands.
  for (const char* known : kCommands) {
    if (command.contains(known)) {
      name = known;
      break;
    }
  }
  if (name.empty()) {
    // nlohmann::json keeps keys sorted, so this echoes the alphabetically first key.
    answer["answer"] = command.empty() ? "" : command.begin().key();
    answer["ok"] = false;
    answer["error"] = command.empty()
                          ? "empty command"
                          : fmt::format("unknown command \"{}\"", command.begin().key());
    write(answer);
    return;
  }
  answer["answer"] = name;
  try {
    Json extra = execute(name, command);
    answer["ok"] = true;
    // ordered_json keeps insertion order, so "answer" and "ok" always lead the line.
    for (auto& [key, value] : extra.items()) answer[key] = value;
  } catch (const CommandError& e) {
    answer["ok"] = false;
    answer["error"] = e.text;
    if (!e.code.empty()) answer["code"] = e.code;
  } catch (const std::exception& e) {
    answer["ok"] = false;
    answer["error"] = fmt::format("{}: {}", name, e.what());
  }
  write(answer);
}

// A null "at" means the last position the driver sent.
Point HeadlessDriver::pointer_or(const nlohmann::json& at) {
  return at.is_null() ? pointer_ : point_arg(at, "at");
}

HeadlessDriver::Json HeadlessDriver::execute(const std::string& name,
                                             const nlohmann::json& command) {
  // The key is known to exist, since handle_line chose the name from it.
  const nlohmann::json& arg = command.at(name);
  Json out = Json::object();

  auto pointer = [&](PointerEvent::Type type, Point p, PointerButton button) {
    // Recorded so a later scroll without "at" lands where the pointer last was.
    pointer_ = p;
    PointerEvent e;
    e.type = type;
    e.x = p.x;
    e.y = p.y;
    e.button = button;
    return host_.deliver(e) == EventResult::Consumed;
  };

  if (name == "frames") {
    const std::int64_t n = count_arg(arg, name);
    // Frames run back to back with no waiting; 0 runs none.
    for (std::int64_t i = 0; i < n; ++i) host_.run_frame();
    out["frames"] = n;
  } else if (name == "wait_ms") {
    const std::int64_t ms = count_arg(arg, name);
    // run_until always runs at least one frame, so {"wait_ms":0} still runs exactly one.
    host_.run_until(Clock::now() + std::chrono::milliseconds(ms), false);
  } else if (name == "wait_idle") {
    const std::int64_t ms = count_arg(arg, name);
    // true when the root went idle before the deadline.
    out["idle"] = host_.run_until(Clock::now() + std::chrono::milliseconds(ms), true);
  } else if (name == "key") {
    std::string key = string_arg(arg, name);
    // A typed space takes the named-key path, so it becomes "Space" with text " ".
    if (key == " ") key = "Space";
    KeyEvent e;
    e.modifiers = modifiers_of(command);
    if (utf8_length(key) == 1) {
      e.key = key;
      // {"key":"a","shift":true} gives key "A" and text "A"; non-ASCII or non-letter keys stay as
      // given.
      if (e.modifiers.shift && key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
        e.key[0] = static_cast<char>(key[0] - 'a' + 'A');
      }
      // A chord types nothing; a plain or shifted character types itself.
      if (!e.modifiers.ctrl && !e.modifiers.alt && !e.modifiers.cmd) e.text = e.key;
    } else if (kNamedKeys.contains(key)) {
      e.key = key;
      if (key == "Space" && !e.modifiers.ctrl && !e.modifiers.alt && !e.modifiers.cmd) {
        e.text = " ";
      }
    } else {
      fail(fmt::format("key: unknown key name \"{}\"", key));
    }
    // Press then release; only the press decides "consumed", and the release carries no text.
    e.pressed = true;
    const bool consumed = host_.deliver(e) == EventResult::Consumed;
    e.pressed = false;
    e.text.clear();
    host_.deliver(e);
    // A frame after the key, so its effects are synced and painted before the answer.
    host_.run_frame();
    out["consumed"] = consumed;
  } else if (name == "text") {
    if (!arg.is_string()) fail("text: expected a string");
    // The string is delivered whole as one TextEvent; the empty string is allowed.
    out["consumed"] = host_.deliver(TextEvent{arg.get<std::string>()}) == EventResult::Consumed;
    host_.run_frame();
  } else if (name == "move") {
    out["consumed"] =
        pointer(PointerEvent::Type::Move, point_arg(arg, name), PointerButton::Primary);
    host_.run_frame();
  } else if (name == "click") {
    const Point p = point_arg(arg, name);
    PointerButton button = PointerButton::Primary;
    if (auto it = command.find("button"); it != command.end()) {
      const std::string b = it->is_string() ? it->get<std::string>() : "";
      if (b == "secondary") {
        button = PointerButton::Secondary;
      } else if (b == "middle") {
        button = PointerButton::Middle;
      } else if (b != "primary") {
        fail("click: \"button\" must be \"primary\", \"secondary\" or \"middle\"");
      }
    }
    // A move first, so hover state matches a real pointer; "consumed" is true if either the press
    // or the release was consumed.
    pointer(PointerEvent::Type::Move, p, button);
    const bool pressed = pointer(PointerEvent::Type::Press, p, button);
    const bool released = pointer(PointerEvent::Type::Release, p, button);
    host_.run_frame();
    out["consumed"] = pressed || released;
  } else if (name == "drag") {
    if (!arg.is_array() || arg.size() != 2) fail("drag: expected [[x0, y0], [x1, y1]]");
    const Point from = point_arg(arg[0], name), to = point_arg(arg[1], name);
    pointer(PointerEvent::Type::Move, from, PointerButton::Primary);
    pointer(PointerEvent::Type::Press, from, PointerButton::Primary);
    // Intermediate moves, so that thresholds along the way are crossed as by a hand.
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
      // t runs 1/8 … 1; from (0,0) to (80,40) the moves land at (10,5), (20,10) … (80,40), with a
      // frame after each.
      const double t = static_cast<double>(i) / kSteps;
      pointer(PointerEvent::Type::Move,
              {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, PointerButton::Primary);
      host_.run_frame();
    }
    // Only the release result is reported.
    out["consumed"] = pointer(PointerEvent::Type::Release, to, PointerButton::Primary);
    host_.run_frame();
  } else if (name == "scroll") {
    const Point delta = point_arg(arg, name);
    // "at" is optional; without it the last pointer position is used.
    const Point at = pointer_or(command.contains("at") ? command["at"] : nlohmann::json());
    pointer_ = at;
    ScrollEvent e;
    e.dx = delta.x;
    e.dy = delta.y;
    e.x = at.x;
    e.y = at.y;
    out["consumed"] = host_.deliver(e) == EventResult::Consumed;
    host_.run_frame();
  } else if (name == "resize") {
    const Point size = point_arg(arg, name);
    // Each side must lie within 1..16384 inclusive; fractions pass.
    if (size.x < 1 || size.y < 1 || size.x > 16384 || size.y > 16384) {
      fail("resize: width and height must be between 1 and 16384");
    }
    // Only marks the layout dirty; the frame below draws at the new size.
    host_.resize({size.x, size.y});
    host_.run_frame();
  } else if (name == "text_scale") {
    const double scale = number_arg(arg, name);
    // Accepts scales in (0, 8].
    if (scale <= 0 || scale > 8) fail("text_scale: expected a scale above 0 and at most 8");
    host_.set_text_scale(static_cast<float>(scale));
    host_.run_frame();
  } else if (name == "screenshot") {
    const std::string path = string_arg(arg, name);
    // The host redraws first if anything is stale, so the file and the reported pixel size match
    // the current state.
    auto shot = host_.screenshot(path);
    if (!shot) fail(fmt::format("screenshot: {}", shot.error()));
    out["path"] = path;
    out["width"] = host_.surface()->pixel_width();
    out["height"] = host_.surface()->pixel_height();
  } else if (name == "doc") {
    // The whole document as JSON, indented by 2 and ending with a newline.
    write_file(name, string_arg(arg, name), host_.document().to_json().dump(2) + "\n");
  } else if (name == "a11y") {
    const std::string path = string_arg(arg, name);
    const AccessNode tree = host_.root().accessibility();
    // A root with no role and no children is taken as a tree not built yet.
    if (tree.role.empty() && tree.children.empty()) {
      fail("a11y: the accessibility tree is not available yet");
    }
    write_file(name, path, access_json(tree).dump(2) + "\n");
  } else if (name == "semantic") {
    if (!arg.is_object() || !arg.contains("id") || !arg["id"].is_string()) {
      fail("semantic: expected {\"id\": ..., \"action\": ...}");
    }
    // "action" defaults to "activate" when absent or not a string.
    const std::string action = arg.contains("action") && arg["action"].is_string()
                                   ? arg["action"].get<std::string>()
                                   : "activate";
    std::optional<std::string> value;
    if (arg.contains("value")) {
      if (!arg["value"].is_string()) fail("semantic: \"value\" must be a string");
      value = arg["value"].get<std::string>();
    }
    // The host sends "set_value" (with its value) one way and every other action another, then
    // commits.
    out["accepted"] = host_.perform_semantic_action(arg["id"].get<std::string>(), action, value);
    host_.run_frame();
  } else if (!action_host_ && name == "invoke") {
    // A root that publishes no resources still takes typed actions through the registry.
    if (!arg.is_object() || !arg.contains("type") || !arg["type"].is_string()) {
      fail("invoke: expected {\"type\": ..., \"value\": ...}");
    }
    // "value" becomes JSON null when absent.
    actions::EncodedAction action{arg["type"].get<std::string>(),
                                  arg.contains("value") ? arg["value"] : nlohmann::json()};
    if (!app_.registry().has_family(action.operation_type)) {
      fail(fmt::format("invoke: no action family \"{}\" is registered", action.operation_type));
    }
    // The result is kept until after the commit, so a save failure is reported ahead of the
    // action's own error.
    auto result = app_.registry().dispatch(action, host_.document());
    // Answered means durable: whatever the action changed is on disk before the answer.
    auto saved = host_.commit();
    if (!saved) {
      // Answered as failed, so it must not land with some later commit.
      host_.document().discard_pending();
      fail(fmt::format("invoke: the document could not be saved: {}", saved.error()));
    }
    if (!result) fail(result.error());
    out["result"] = *result;
  } else if (name == "invoke" || name == "resources" || name == "resolve" || name == "search") {
    // With an ActionHost present, invoke also goes here, taking either the typed or the addressed
    // form.
    if (!action_host_) fail(fmt::format("{}: the resource tree is not available yet", name));
    nlohmann::json request;
    if (name == "invoke") {
      if (!arg.is_object()) {
        fail(
            "invoke: expected {\"type\": ..., \"value\": ...} or {\"address\": ..., "
            "\"action\": ..., \"args\": {...}}");
      }
      request = arg;
    } else if (name == "resolve") {
      request = {{"address", string_arg(arg, name)}};
    } else if (name == "search") {
      // search takes an object as it is, or a string as its "query".
      request = arg.is_object() ? arg : nlohmann::json{{"query", string_arg(arg, name)}};
    }
    // Set last, so any "op" inside a passed object is overwritten.
    request["op"] = name;
    std::optional<nlohmann::json> answer;
    // The reply may come during handle or from a later frame; the loop below runs frames in slices
    // of at most 16 ms until it does or 120 s pass.
    action_host_->handle(request, [&answer](nlohmann::json reply) { answer = std::move(reply); });
    // An accepted operation answers from a later frame.
    const auto limit = Clock::now() + kAnswerLimit;
    while (!answer && Clock::now() < limit) {
      host_.run_until(std::min(limit, Clock::now() + std::chrono::milliseconds(16)), false);
    }
    if (!answer) fail(fmt::format("{}: no answer within {} s", name, kAnswerLimit.count()));
    // A reply without "ok": true fails with its "error" (default "failed") and its "code", if any.
    if (answer->value("ok", false) != true) {
      fail(answer->value("error", std::string("failed")), answer->value("code", std::string()));
    }
    if (name == "resources") {
      // For resources the argument is the output path; the tree goes to that file, not into the
      // answer.
      write_file(name, string_arg(arg, name), (*answer)["resources"].dump(2) + "\n");
    } else if (name == "resolve") {
      out["resource"] = (*answer)["resource"];
    } else if (name == "search") {
      // Only the keys present in the reply are copied.
      for (const char* key : {"provider", "results", "total", "next"}) {
        if (answer->contains(key)) out[key] = (*answer)[key];
      }
    } else {
      out["result"] = (*answer)["result"];
    }
    host_.run_frame();
  } else if (name == "pick") {
    // Exactly one of {"cancel": true} or a non-empty "path" must be given; both or neither fail.
    const bool cancel = arg.is_object() && arg.contains("cancel") && arg["cancel"] == true;
    const bool path = arg.is_object() && arg.contains("path") && arg["path"].is_string() &&
                      !arg["path"].get<std::string>().empty();
    if (cancel == path) fail("pick: expected {\"path\": \"...\"} or {\"cancel\": true}");
    auto answered =
        cancel ? host_.picker().cancel() : host_.picker().choose(arg["path"].get<std::string>());
    // The picker's refusal becomes the command's error.
    if (!answered) fail(answered.error());
    host_.run_frame();
  }
  // Commands with nothing to report return an empty object, so their answer carries only "answer"
  // and "ok".
  return out;
}

}  // namespace vexa::ui
