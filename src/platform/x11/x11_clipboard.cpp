/*
 * Answers other clients' selection requests from stored items and reads their selections in turn.
 * Events reach handle from pump or from the two waiting loops; a request passes through serve to
 * answer and dataFor, and data over chunk_ is parked in transfers_ until continueTransfer has sent
 * it, one piece for each property deletion. After replying, serve decides from early_, the bridge
 * fields and primaryLent_ whether the read was the expected paste, and if so empties expected_ and
 * calls what it held. Owner changes are recognised only once start has succeeded.
 */
#include "platform/x11/x11_clipboard.h"

#include "platform/run_loop.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <cstdio>

namespace tavrin::platform::x11 {

namespace {

// The text targets the plain string is served and read under, preferred first.
const std::vector<std::string>& textTargets() {
  static const std::vector<std::string> targets = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
  return targets;
}

bool isTextTarget(const std::string& name) {
  const auto& targets = textTargets();
  // TEXT is honoured when a client asks for it but stays out of the list, so sendTargets doesn't
  // offer it and foreignItems doesn't take the plain string from it.
  return std::find(targets.begin(), targets.end(), name) != targets.end() || name == "TEXT";
}

}  // namespace

X11Clipboard::X11Clipboard(XDisplay& server, XDisplay& reader)
    : server_(server), reader_(reader), selectionReader_(reader), clipboard_(server.atom("CLIPBOARD")),
      primary_(XA_PRIMARY) {
  // Well under the request limit, in bytes (the limit counts 4-byte units).
  const long limit = std::max(XExtendedMaxRequestSize(server.get()), XMaxRequestSize(server.get()));
  // The extended limit is 0 on a server without big requests, so the larger of the two is the one
  // that applies. A limit of 65535 units gives pieces of 65535 bytes, a higher one stops at 65536.
  chunk_ = static_cast<std::size_t>(std::min(limit, 65536L));
}

bool X11Clipboard::start() {
  int error = 0;
  // The server assigns extension event numbers at run time. handle adds XFixesSelectionNotify to
  // the base stored here to recognise an owner change.
  if (!XFixesQueryExtension(server_.get(), &fixesEvent_, &error)) return false;
  XFixesSelectSelectionInput(server_.get(), server_.root(), clipboard_, XFixesSetSelectionOwnerNotifyMask);
  XFlush(server_.get());
  return true;
}

void X11Clipboard::pump() {
  while (XPending(server_.get()) > 0) {
    XEvent event;
    XNextEvent(server_.get(), &event);
    handle(event);
  }
}

bool X11Clipboard::handle(const XEvent& event) {
  if (fixesEvent_ >= 0 && event.type == fixesEvent_ + XFixesSelectionNotify) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    // Our own publish must not count as a foreign change. For it the server's timestamp is kept
    // instead, which serve compares with the time of later requests.
    if (notify.selection == clipboard_ && notify.owner != server_.window()) ++foreignChanges_;
    if (notify.selection == clipboard_ && notify.owner == server_.window()) ownedSince_ = notify.selection_timestamp;
    return true;
  }
  switch (event.type) {
    case SelectionRequest:
      serve(event.xselectionrequest);
      return true;
    case SelectionClear:
      // Losing PRIMARY ends the lending and drops the saved content too, or givePrimaryBack would
      // later act on a selection that belongs to someone else. CLIPBOARD needs no reset here:
      // foreignItems and handOverAtExit ask the server who owns it.
      if (event.xselectionclear.selection == primary_) {
        primaryOwned_ = false;
        primaryLent_ = false;
        primaryItems_.clear();
        primaryLoan_.clear();
      }
      return true;
    case PropertyNotify:
      // Our own writes raise PropertyNotify as well, with the state for a new value. Taking those
      // for deletions would overwrite a piece before the requestor had read it.
      if (event.xproperty.state != PropertyDelete) return false;
      continueTransfer(event.xproperty.window, event.xproperty.atom);
      return true;
    default:
      return false;
  }
}

std::optional<std::vector<PasteboardItem>> X11Clipboard::foreignItems() {
  // The result has three forms: nullopt when this application owns the clipboard, an empty list
  // when nobody does or the read failed, otherwise a single item holding every target.
  pump();
  const ::Window owner = XGetSelectionOwner(server_.get(), clipboard_);
  if (owner == server_.window()) {
    // One of this application's own windows asks for the text: that witnesses
    // the paste too. Told after the read, so nothing changes the items under it.
    if (expected_) platform::RunLoop::main().async(std::exchange(expected_, nullptr));
    return std::nullopt;
  }
  if (owner == None) return std::vector<PasteboardItem>{};
  auto entries = selectionReader_.readAll(reader_.atom("CLIPBOARD"), readLimit_);
  if (!entries) {
    std::fprintf(stderr, "tavrin: clipboard: %s within %.1f s; its content is left out\n",
                 entries.error().message.c_str(), readLimit_);
    return std::vector<PasteboardItem>{};
  }
  PasteboardItem item;
  for (const auto& target : textTargets()) {
    const auto found = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.first == target; });
    if (found == entries->end()) continue;
    item.setDataForType(found->second, kPasteboardTypeString);
    break;
  }
  for (const auto& [name, bytes] : *entries) item.setDataForType(bytes, name);
  // A read can succeed and still bring no targets; that counts as an empty clipboard, not as an
  // item without types.
  if (item.types().empty()) return std::vector<PasteboardItem>{};
  return std::vector<PasteboardItem>{item};
}

bool X11Clipboard::publish(const std::vector<PasteboardItem>& items) {
  // Transfers under way keep their own copy and finish.
  served_ = items;
  // The bridge may copy the new text at once, before the keystroke is even sent.
  bridgeReadPending_ = bridged_;
  XSetSelectionOwner(server_.get(), clipboard_, server_.window(), CurrentTime);
  // XSetSelectionOwner returns no verdict, so the owner is read back. The round trip also pushes
  // the request out to the server.
  const bool owned = XGetSelectionOwner(server_.get(), clipboard_) == server_.window();
  if (!owned) std::fprintf(stderr, "tavrin: clipboard: the desktop refused the clipboard to this application\n");
  return owned;
}

int X11Clipboard::foreignChanges() {
  pump();
  return foreignChanges_;
}

const std::vector<PasteboardItem>& X11Clipboard::itemsOf(Atom selection) const {
  // PRIMARY has three sources: its saved content while not lent, the loan while lent with one set,
  // and otherwise the clipboard's items, which CLIPBOARD requests get too.
  if (selection == primary_ && !primaryLent_) return primaryItems_;
  if (selection == primary_ && !primaryLoan_.empty()) return primaryLoan_;
  return served_;
}

std::optional<std::string> X11Clipboard::dataFor(Atom selection, const std::string& target) const {
  const auto& items = itemsOf(selection);
  if (items.empty()) return std::nullopt;
  const PasteboardItem& item = items.front();
  // The exact name goes first, so a saved PRIMARY returns the bytes stored under that very target.
  // Only a text target without such an entry falls back to the plain string.
  if (auto exact = item.dataForType(target)) return exact;
  if (isTextTarget(target)) return item.dataForType(kPasteboardTypeString);
  return std::nullopt;
}

void X11Clipboard::sendTargets(Atom selection, ::Window requestor, Atom property) {
  const auto& items = itemsOf(selection);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the element
  // type.
  std::vector<long> atoms = {static_cast<long>(server_.atom("TARGETS")), static_cast<long>(server_.atom("TIMESTAMP"))};
  auto add = [&](const std::string& name) {
    const long atom = static_cast<long>(server_.atom(name.c_str()));
    // An item read from another owner can hold both the string type and a raw UTF8_STRING entry;
    // the check keeps such a target from being listed twice.
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  };
  if (!items.empty()) {
    for (const auto& type : items.front().types()) {
      if (type == kPasteboardTypeString) {
        for (const auto& target : textTargets()) add(target);
      } else {
        add(type);
      }
    }
  }
  XChangeProperty(server_.get(), requestor, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

bool X11Clipboard::answer(const XSelectionRequestEvent& request, Atom property) {
  const std::string target = server_.atomName(request.target);
  if (target == "TARGETS") {
    sendTargets(request.selection, request.requestor, property);
    return true;
  }
  if (target == "TIMESTAMP") {
    long time = CurrentTime;
    XChangeProperty(server_.get(), request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
    return true;
  }
  auto data = dataFor(request.selection, target);
  if (!data) return false;
  if (data->size() > chunk_) {
    // The requestor reads by deleting the property; each deletion asks for the next piece.
    XSelectInput(server_.get(), request.requestor, PropertyChangeMask);
    // Deletions are selected before this property is written. In the other order the requestor
    // could delete it unnoticed and the transfer would never advance. The value is the total size;
    // no content is sent yet.
    long size = static_cast<long>(data->size());
    XChangeProperty(server_.get(), request.requestor, property, server_.atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_.push_back({request.requestor, property, request.target, std::move(*data), 0});
    return true;
  }
  XChangeProperty(server_.get(), request.requestor, property, request.target, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
  return true;
}

void X11Clipboard::serve(const XSelectionRequestEvent& request) {
  // Old clients name no property: the target doubles as one.
  const Atom property = request.property != None ? request.property : request.target;
  // PRIMARY is answered only while it is held. The && on the next line keeps answer from writing a
  // property for a selection that isn't ours.
  const bool ours = request.selection == clipboard_ || (request.selection == primary_ && primaryOwned_);
  const bool served = ours && answer(request, property);
  XEvent reply = {};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  // A refusal is sent too, with None as its property; without a reply the requestor would be left
  // waiting.
  reply.xselection.property = served ? property : None;
  reply.xselection.time = request.time;
  XSendEvent(server_.get(), request.requestor, False, NoEventMask, &reply);
  XFlush(server_.get());
  // Only the text itself counts: a look at the targets is no paste.
  const bool lent = request.selection == primary_ && primaryLent_;
  const bool clipboardText = served && request.selection == clipboard_ && isTextTarget(server_.atomName(request.target));
  // A read asked for an earlier ownership (a late bridge copying the text before) is no paste.
  const bool stale = request.selection == clipboard_ && request.time != CurrentTime && ownedSince_ != CurrentTime &&
                     static_cast<std::int32_t>(request.time - ownedSince_) < 0;
  // The signed 32-bit difference also works across the wrap of server time. Ownership since 5200
  // and a request for 5000 give -200, which is stale; a request for 0xFFFFFFF0 against ownership
  // since 0x10 gives -32, stale as well.
  if (stale) return;
  // This comes before the early_ test so that a bridge read served inside serveEarlyReads still
  // clears the flag that loop waits on.
  if (clipboardText && bridgeReadPending_) {
    bridgeReadPending_ = false;
    bridgeRequestor_ = request.requestor;
    return;
  }
  // The bridge's own window reads the clipboard for its copies and for the
  // native windows alike: a read from it is never taken for the paste.
  if (bridged_ && request.selection == clipboard_ && request.requestor == bridgeRequestor_) return;
  if (early_) return;
  if (!served || (request.selection != clipboard_ && !lent) || !isTextTarget(server_.atomName(request.target))) return;
  if (lent) givePrimaryBack();
  if (!expected_) return;
  // The callback is taken out before it runs, so a second request can't confirm the same paste and
  // the callback may set a new expectation.
  auto requested = std::exchange(expected_, nullptr);
  requested();
}

void X11Clipboard::serveEarlyReads(double quietSeconds, double limitSeconds) {
  early_ = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  for (;;) {
    const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    XEvent event;
    // With 0.05 s quiet and a 1 s limit, the wait lasts up to the full second while the bridge's
    // read is due; once that is served, 0.05 s without an event ends the loop.
    const bool got = server_.waitEvent(event, bridgeReadPending_ ? left : std::min(quietSeconds, left));
    if (!got) {
      if (!bridgeReadPending_) break;
      continue;
    }
    handle(event);
  }
  early_ = false;
  if (bridgeReadPending_) {
    // Its late read, and any second read it makes, can't be told from the
    // paste's: this paste is not confirmed, whatever reads come.
    std::fprintf(stderr,
                 "tavrin: clipboard: the compositor did not read the text within %.1f s; the paste is not confirmed\n",
                 limitSeconds);
    expected_ = nullptr;
  }
}

void X11Clipboard::stopExpectingPaste() {
  expected_ = nullptr;
  bridgeReadPending_ = false;
  // The test matters: givePrimaryBack clears primaryLoan_, which may already be set for a lending
  // that has not begun.
  if (primaryLent_) givePrimaryBack();
}

bool X11Clipboard::lendPrimary() {
  // A SelectionClear still queued from an earlier loss of PRIMARY must be handled now; after the
  // takeover below it would wipe the new lending.
  pump();
  Display* display = server_.get();
  const ::Window owner = XGetSelectionOwner(display, primary_);
  // If PRIMARY is already ours, primaryItems_ still holds what an earlier lending saved and must
  // survive.
  if (owner != server_.window()) {
    // Another owner's selection is kept to be served again afterwards.
    primaryItems_.clear();
    if (owner != None) {
      if (auto entries = selectionReader_.readAll(reader_.atom("PRIMARY"), readLimit_)) {
        PasteboardItem item;
        for (const auto& [name, bytes] : *entries) item.setDataForType(bytes, name);
        if (!item.types().empty()) primaryItems_.push_back(item);
      }
    }
  }
  XSetSelectionOwner(display, primary_, server_.window(), CurrentTime);
  primaryOwned_ = XGetSelectionOwner(display, primary_) == server_.window();
  primaryLent_ = primaryOwned_;
  XFlush(display);
  return primaryLent_;
}

void X11Clipboard::givePrimaryBack() {
  primaryLent_ = false;
  primaryLoan_.clear();
  // Ownership stays here in this case: with primaryLent_ false, itemsOf now answers PRIMARY from
  // primaryItems_.
  if (!primaryItems_.empty()) return;  // served from here on as it was
  // PRIMARY was empty before: it is empty again.
  if (primaryOwned_) XSetSelectionOwner(server_.get(), primary_, None, CurrentTime);
  primaryOwned_ = false;
  XFlush(server_.get());
}

PasteboardBackend::Handover X11Clipboard::handOverAtExit(double seconds) {
  pump();
  Display* display = server_.get();
  if (XGetSelectionOwner(display, clipboard_) != server_.window()) return Handover::notOwner;
  const Atom manager = server_.atom("CLIPBOARD_MANAGER");
  if (XGetSelectionOwner(display, manager) == None) return Handover::noManager;
  // An unset property asks the manager to save every target.
  const Atom property = server_.atom("TAVRIN_SAVE_TARGETS");
  XDeleteProperty(display, server_.window(), property);
  XConvertSelection(display, manager, server_.atom("SAVE_TARGETS"), property, server_.window(), CurrentTime);
  XFlush(display);
  // One deadline covers the whole exchange, so events served meanwhile don't extend it: after 1.5
  // s of a 2 s limit, 0.5 s is left.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    XEvent event;
    if (left <= 0 || !server_.waitEvent(event, left)) return Handover::refused;
    if (event.type == SelectionNotify && event.xselection.selection == manager) {
      return event.xselection.property != None ? Handover::saved : Handover::refused;
    }
    // The manager reads the content from us meanwhile.
    handle(event);
  }
}

void X11Clipboard::continueTransfer(::Window requestor, Atom property) {
  // A window may run several transfers at once, so window and property together identify one.
  // Deletions that match none are ignored.
  const auto found = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == requestor && t.property == property;
  });
  if (found == transfers_.end()) return;
  // For 150000 bytes and a chunk_ of 65536, successive deletions bring 65536, 65536, 18928 and
  // finally 0 bytes.
  const std::size_t size = std::min(chunk_, found->data.size() - found->offset);
  XChangeProperty(server_.get(), requestor, property, found->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(found->data.data() + found->offset), static_cast<int>(size));
  found->offset += size;
  // The empty piece after the last one ends the transfer.
  if (size == 0) {
    XSelectInput(server_.get(), requestor, NoEventMask);
    // This invalidates found, so nothing after it may use the transfer.
    transfers_.erase(found);
  }
  XFlush(server_.get());
}

}  // namespace tavrin::platform::x11
