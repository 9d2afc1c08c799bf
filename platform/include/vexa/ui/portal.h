#pragma once
// File pickers: the user chooses a file to read or a place to write. A request runs on a thread
// of its own, named by the caller, and answers once through a receiver that the UI thread polls
// each frame without blocking (vexa::TryRecv: Value, Empty while the user decides, Closed when
// the picker went away without answering). The host decides what the picker is: the window host
// shows the system's file dialog; the headless host waits for its driver's "pick" command.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexa/channel.h"

namespace vexa::ui::portal {

// Which files the dialog lists.
struct FileFilter {
  std::string name;                   // shown in the dialog's filter menu
  std::vector<std::string> patterns;  // shell globs on the file name

  static FileFilter all_files();
};

// An open file descriptor with one owner; closed when the owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it from now on.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// The file the user chose to read: opened read-only (close-on-exec) by the picker, so the
// application reads what was chosen even if the path changes afterwards. It may be anything
// the path named (a folder, a pipe); checking that it is a regular file is the reader's job.
class OpenedFile {
 public:
  OpenedFile(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  // The name the picker showed for the file (its last path component, normally).
  const std::string& name() const { return name_; }
  int fd() const { return fd_.get(); }
  UniqueFd into_file() && { return std::move(fd_); }

 private:
  UniqueFd fd_;
  std::string name_;
};

struct PickCancelled {
  friend bool operator==(const PickCancelled&, const PickCancelled&) = default;
};
// No dialog could be shown or the chosen file could not be opened; the text says why.
struct PickFailed {
  std::string error;
  friend bool operator==(const PickFailed&, const PickFailed&) = default;
};

// The chosen destination path; nothing is created or opened there.
using SaveAnswer = std::variant<std::filesystem::path, PickCancelled, PickFailed>;
using OpenAnswer = std::variant<OpenedFile, PickCancelled, PickFailed>;
using SaveReceiver = vexa::Receiver<SaveAnswer>;
using OpenReceiver = vexa::Receiver<OpenAnswer>;

enum class PickMode : std::uint8_t { Open = 0, Save = 1 };

// What the host's picker is asked to show.
struct PickJob {
  PickMode mode = PickMode::Open;
  std::string title;
  std::string accept_label;
  std::string suggested_name;  // save only
  std::vector<FileFilter> filters;
  // The order in which requests were sent: their threads may reach a picker in another.
  std::uint64_t sequence = 0;
};

// Built on the UI thread, then sent; each send starts one picker thread.
//   auto rx = PickRequest::open("Attach file", "Attach")
//                 .thread_name("mail-portal-stage-attachment")
//                 .filter(FileFilter::all_files())
//                 .send_open_file();
// A request whose thread cannot start answers PickFailed at once.
class PickRequest {
 public:
  static PickRequest open(std::string_view title, std::string_view accept_label);
  static PickRequest save(std::string_view title, std::string_view accept_label,
                          std::string_view suggested_name);

  // Filters in the order the dialog offers them; the first is selected.
  PickRequest& filter(FileFilter filter);
  // The picker thread's name (the system keeps its first 15 bytes).
  PickRequest& thread_name(std::string_view name);

  // For a save request. Sending an open request this way answers PickFailed.
  SaveReceiver send() const;
  // For an open request. Sending a save request this way answers PickFailed.
  OpenReceiver send_open_file() const;

  const PickJob& job() const { return job_; }

 private:
  PickJob job_;
  std::string thread_name_ = "vexa-portal";
};

}  // namespace vexa::ui::portal
