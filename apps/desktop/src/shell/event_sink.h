// Events from the application to the page.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends the event `name` with a JSON payload to every listener for that name in every
  // web view. Callable from any thread; events are delivered in the order they were
  // emitted. Nothing is reported back: a payload that is not JSON, or a page that is not
  // there to listen, drops the event.
  virtual void emit(std::string_view name, std::string json_payload) = 0;
};

}  // namespace corvane
