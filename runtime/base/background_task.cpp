#include "vexa/background_task.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace vexa::detail {

std::expected<void, std::string> spawn_detached(std::string_view name, std::function<void()> body) {
  try {
    // Linux keeps 15 bytes of a thread's name; enough to tell the threads apart in a debugger.
    // Named from inside, before the body runs, so the body always sees its own name.
    std::thread thread([short_name = std::string(name.substr(0, 15)), body = std::move(body)] {
      pthread_setname_np(pthread_self(), short_name.c_str());
      body();
    });
    thread.detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

}  // namespace vexa::detail

namespace vexa {

std::expected<std::jthread, std::string> spawn_joinable(std::string_view name,
                                                        std::function<void(std::stop_token)> body) {
  try {
    return std::jthread([short_name = std::string(name.substr(0, 15)),
                         body = std::move(body)](std::stop_token stop) {
      pthread_setname_np(pthread_self(), short_name.c_str());
      body(std::move(stop));
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
}

}  // namespace vexa
