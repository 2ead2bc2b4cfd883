// One window per user session, as GTK programs do it: the first start owns the application
// identifier's name on the session bus, and a later start asks it to present its window and ends.
// A start that takes over (the successor of a self-update, started while its predecessor still
// runs) replaces the owner; the owner keeps running until its hand-over has ended. Without a
// session bus, or when the name cannot be had, every start is on its own.
//
// Main thread only: the owner hears of later starts through the default main context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/glib.h"

namespace velmora::shell::gtk {

class SingleInstance {
 public:
  // Registers `identifier` on the session bus. With `take_over` the current owner is replaced
  // (every start allows its own replacement); a start that still finds an owner then goes on alone
  // rather than defer to it.
  [[nodiscard]] static SingleInstance claim(const std::string& identifier, bool take_over);

  // No single instance at all: the start is on its own.
  [[nodiscard]] static SingleInstance alone();

  // True when another start owns the name: it has been asked to present its window, and this
  // start must end without doing anything else.
  [[nodiscard]] bool presented_elsewhere() const { return elsewhere_; }

  // Called on the main thread each time a later start asks this one to present its window.
  void on_present(std::function<void()> present);

  // Gives the name up, so that a start from now on opens a window of its own instead of handing
  // over to a process that is ending. Blocks up to a second on the bus.
  void give_up();

 private:
  platform::glib::GRef<GApplication> application_;
  std::string identifier_;
  bool elsewhere_ = false;
  // Boxed: the signal handler keeps its address while the object moves.
  std::unique_ptr<std::function<void()>> present_ = std::make_unique<std::function<void()>>();
};

}  // namespace velmora::shell::gtk
