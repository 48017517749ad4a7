/*
 * Turns the chosen shortcut into a portal session and passes the portal's answers on to the log
 * and the changed callback. bind notes the shortcut in asked_, drops the old session and starts
 * the next; answered and trigger then read asked_ and portal_ together. Without sd-bus, bind just
 * notes the shortcut and trigger gives nothing.
 */
#include "app/portal_shortcuts_wiring.h"

#if defined(TAVRIN_HAVE_SDBUS)
#include "platform/dbus/global_shortcuts_portal.h"
#endif

namespace tavrin {

struct PortalShortcutsWiring::Portal {
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::GlobalShortcutsPortal> portal;
#endif
};

PortalShortcutsWiring::PortalShortcutsWiring(std::string busAddress, DictationShortcuts& shortcuts,
                                             DiagnosticsLog& log, std::function<void()> changed)
    : busAddress_(std::move(busAddress)), shortcuts_(shortcuts), log_(log), changed_(std::move(changed)) {}

// Defined here because destroying portal_ needs the full Portal type, which the header merely
// declares.
PortalShortcutsWiring::~PortalShortcutsWiring() = default;

void PortalShortcutsWiring::bind(const DesktopShortcut& shortcut) {
  // Compares with the last shortcut asked for, not the last one bound, so a refused chord isn't
  // asked for again until another has been tried.
  if (asked_ == shortcut) return;
  asked_ = shortcut;
#if defined(TAVRIN_HAVE_SDBUS)
  using platform::dbus::GlobalShortcutsPortal;
  // The old session goes first: the desktop lets go of the old chord.
  portal_.reset();
  platform::dbus::GlobalShortcutsPortal::Handlers handlers;
  // Copied because the key handler runs after this call, when the caller's shortcut may be gone.
  const std::string id = shortcut.id;
  handlers.onKey = [this, id](const std::string& pressed, GlobalShortcutsPortal::Key key) {
    if (pressed == id && key == GlobalShortcutsPortal::Key::pressed) shortcuts_.pressBackupFromDesktop();
  };
  handlers.onChange = [this] { answered(); };
  // Named as the installed desktop file, tavrin.desktop.
  auto started = GlobalShortcutsPortal::start(busAddress_, "tavrin",
                                              {{shortcut.id, shortcut.description, shortcut.trigger}},
                                              std::move(handlers));
  if (!started) {
    log_.log(DiagnosticLevel::info, "shortcut", "portal",
             {{"state", DiagnosticValue::s("unavailable")}, {"problem", DiagnosticValue::s(started.error().message)}});
    return;
  }
  portal_ = std::make_unique<Portal>();
  portal_->portal = std::move(*started);
  // An answer that came during start was passed over by answered(), as portal_ was still empty, so
  // it is reported now. While the state is still asking, onChange will report it later.
  if (portal_->portal->state() != GlobalShortcutsPortal::State::asking) answered();
#endif
}

std::optional<std::string> PortalShortcutsWiring::trigger() const {
#if defined(TAVRIN_HAVE_SDBUS)
  if (portal_ && portal_->portal && asked_) return portal_->portal->trigger(asked_->id);
#endif
  return std::nullopt;
}

void PortalShortcutsWiring::answered() {
#if defined(TAVRIN_HAVE_SDBUS)
  using State = platform::dbus::GlobalShortcutsPortal::State;
  // Called from the portal's own start, before it is kept: nothing to say yet.
  if (!portal_ || !portal_->portal || !asked_) return;
  const auto& portal = *portal_->portal;
  if (portal.state() == State::bound) {
    log_.log(DiagnosticLevel::info, "shortcut", "portal",
             {{"state", DiagnosticValue::s("bound")},
              {"id", DiagnosticValue::s(asked_->id)},
              {"version", DiagnosticValue::i(static_cast<int>(portal.version()))},
              {"trigger", DiagnosticValue::s(portal.trigger(asked_->id).value_or(""))}});
  } else if (portal.state() == State::unavailable) {
    log_.log(DiagnosticLevel::info, "shortcut", "portal",
             {{"state", DiagnosticValue::s("unavailable")}, {"problem", DiagnosticValue::s(portal.problem())}});
  }
#endif
  if (changed_) changed_();
}

}  // namespace tavrin
