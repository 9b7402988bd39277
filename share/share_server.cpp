#include "share/share_server.h"

#include <algorithm>

#include "share/share_answer.h"
#include "transport/serial_exception.h"

namespace pelmar::share {
namespace {

std::string_view FormPrefix(ShareForm form) {
  switch (form) {
    case ShareForm::Encapsulated:
      return "udp:";
    case ShareForm::RawDatagram:
      return "udp-raw:";
    case ShareForm::Stream:
      return "tcp:";
  }
  return {};
}

transport::SocketAddress At(const transport::SocketAddress& address, std::uint16_t port) {
  transport::SocketAddress at = address;
  at.port = port;
  return at;
}

}  // namespace

ShareServer::ShareServer(link::ViscaLink& link, std::intptr_t lineHandle,
                         const ShareSettings& settings)
    : link_(link), lineHandle_(lineHandle), settings_(settings), line_(link, routes_, *this) {
  Listen(ShareForm::Encapsulated, settings.udpPort);
  if (settings.udpRawPort) Listen(ShareForm::RawDatagram, *settings.udpRawPort);
  if (settings.tcpPort) Listen(ShareForm::Stream, *settings.tcpPort);
  RebuildHandles();
  link_.SetLineTurns(this);
}

ShareServer::~ShareServer() {
  link_.SetLineTurns(nullptr);
}

void ShareServer::Listen(ShareForm form, std::uint16_t port) {
  const transport::SocketAddress at = At(settings_.listen, port);
  try {
    listeners_[listenerCount_] = {
        form, form == ShareForm::Stream ? ListeningStream(at) : transport::BoundDatagramSocket(at)};
    ++listenerCount_;
  } catch (const transport::CSerialException& e) {
    std::array<char, 64> address{};
    transport::FormatAddress(at, address);
    throw ListenFailure(e, std::string(FormPrefix(form)) + address.data());
  }
}

std::vector<std::string> ShareServer::ListeningTexts() const {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < listenerCount_; ++i) {
    std::array<char, 64> address{};
    const std::optional<transport::SocketAddress> local =
        transport::LocalAddressOf(listeners_[i].socket);
    if (local) transport::FormatAddress(*local, address);
    texts.push_back(std::string(FormPrefix(listeners_[i].form)) + address.data());
  }
  return texts;
}

std::optional<WaitClock::time_point> ShareServer::Deadline() const {
  if (line_.busy()) return line_.deadline();
  if (lineAttached() && queue_.size() != 0) return WaitClock::now();
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    if (controllers_[id].used &&
        (controllers_[id].waits() || EndedAndDone(static_cast<ControllerId>(id)))) {
      return WaitClock::now();
    }
  }
  return std::nullopt;
}

void ShareServer::DetachLine() {
  line_.Abandon();
  while (queue_.Take()) ++counts_.lineGone;
  routes_ = SocketRoutes{};
  lineHandle_ = -1;
  RebuildHandles();
}

void ShareServer::AttachLine(std::intptr_t lineHandle) {
  line_.Abandon();
  routes_ = SocketRoutes{};
  lineHandle_ = lineHandle;
  RebuildHandles();
}

void ShareServer::YieldToPanel() {
  if (!lineAttached()) return;
  try {
    // The turn under way keeps the line until its answer or the end
    // of its wait, as any turn does; the panel's action then comes before the
    // turns still waiting, as it came before them.
    while (line_.busy()) {
      const WaitClock::time_point deadline = *line_.deadline();
      if (!link_.port().WaitForInput(deadline)) {
        line_.OnTime(std::max(WaitClock::now(), deadline));
        break;
      }
      line_.OnReadable();
    }
    // Completions that came while the line was idle, before the purge.
    line_.OnReadable();
    // The rest of a message begun there is the panel's purge's to discard.
    line_.Purged();
  } catch (const transport::CSerialException&) {
    // The panel's exchange meets the same failure on the same port and
    // reports it as its own; the server hears of it when it is next stepped.
    line_.Abandon();
  }
}

bool ShareServer::TakeTheirs(std::span<const std::uint8_t> message) {
  return lineAttached() && line_.HandOn(message);
}

void ShareServer::RebuildHandles() {
  handleCount_ = 0;
  if (lineAttached()) handles_[handleCount_++] = lineHandle_;
  for (std::size_t i = 0; i < listenerCount_; ++i) {
    if (!listeners_[i].stuck) handles_[handleCount_++] = listeners_[i].socket.get();
  }
  for (const Controller& c : controllers_) {
    if (c.watched()) handles_[handleCount_++] = c.stream.get();
  }
}

void ShareServer::Step(std::span<const bool> ready) {
  const std::span<const std::intptr_t> handles = Descriptors();
  // Copied first: taking a connection or letting one go changes the list.
  std::array<std::intptr_t, 1 + 3 + kMaxControllers> readyHandles{};
  std::size_t readyCount = 0;
  for (std::size_t i = 0; i < handles.size() && i < ready.size(); ++i) {
    if (ready[i]) readyHandles[readyCount++] = handles[i];
  }
  for (std::size_t r = 0; r < readyCount; ++r) {
    const std::intptr_t handle = readyHandles[r];
    if (lineAttached() && handle == lineHandle_) {
      line_.OnReadable();
      continue;
    }
    for (std::size_t i = 0; i < listenerCount_; ++i) {
      if (listeners_[i].socket.get() != handle) continue;
      if (listeners_[i].form == ShareForm::Stream) {
        Accept(listeners_[i]);
      } else {
        TakeDatagrams(listeners_[i]);
      }
    }
    for (std::size_t id = 0; id < controllers_.size(); ++id) {
      const Controller& c = controllers_[id];
      if (c.watched() && c.stream.get() == handle) ReadStream(static_cast<ControllerId>(id));
    }
  }
  line_.OnTime(WaitClock::now());
  if (lineAttached()) {
    StartNextTurn();
  } else {
    SplitWaitingStreams();
  }
  LetGoOfEndedStreams();
}

void ShareServer::StartNextTurn() {
  // A turn that ends at once (its answer was already there) frees the line
  // for the next; each turn taken leaves room for what a stream holds.
  for (;;) {
    SplitWaitingStreams();
    if (line_.busy()) return;
    const std::optional<Turn> turn = queue_.Take();
    if (!turn) return;
    line_.Begin(*turn);
  }
}

const transport::Socket* ShareServer::DatagramSocket(ShareForm form) const {
  for (std::size_t i = 0; i < listenerCount_; ++i) {
    if (listeners_[i].form == form) return &listeners_[i].socket;
  }
  return nullptr;
}

void ShareServer::TakeDatagrams(const Listener& listener) {
  // All that waits now, so that a flood is met by the bounded queue rather
  // than by the system's buffer; a bound on one step keeps the line's turn.
  for (int n = 0; n < 64; ++n) {
    const transport::Received r =
        transport::ReceiveNow(listener.socket, datagram_, transport::SocketKind::Datagram);
    if (r.status != transport::Received::Status::Data) return;
    const std::size_t kept = std::min(r.size, datagram_.size());
    const std::span<const std::uint8_t> bytes(datagram_.data(), kept);
    std::array<char, 64> name{};
    transport::FormatAddress(r.from, name);
    if (!IsAllowed(settings_, r.from)) {
      ++counts_.notAllowed;
      RecordTurnedAway(bytes, name.data(), protocol::ShareDrop::NotAllowed);
      continue;
    }
    const Inbound inbound = listener.form == ShareForm::Encapsulated
                                ? ReadEncapsulated(bytes, r.size)
                                : ReadRawDatagram(bytes, r.size);
    // What asks nothing of the line needs no place: a malformed datagram is
    // dropped, and the reset answered, as from any controller.
    if (inbound.kind == Inbound::Kind::Dropped) {
      ++counts_.dropped;
      RecordTurnedAway(bytes, name.data(), inbound.drop);
      continue;
    }
    const std::optional<ControllerId> id = DatagramController(listener.form, r.from);
    if (!id && inbound.kind == Inbound::Kind::Reset) {
      RecordReset(bytes, name.data());
      SendDatagram(listener, r.from, ResetReply(inbound.sequence).data());
      continue;
    }
    if (!id) {
      // Every place is held by a controller with turns or routes pending:
      // this one is told the camera is busy, as a full camera tells it.
      ++counts_.bufferFull;
      RecordTurnedAway(bytes, name.data(), protocol::ShareDrop::QueueFull);
      const BufferFullBytes full = BufferFullReply(inbound.message[0]);
      const Answer answer = listener.form == ShareForm::Encapsulated
                                ? EncapsulatedReply(full, inbound.sequence)
                                : BareReply(full);
      SendDatagram(listener, r.from, answer.data());
      continue;
    }
    Take(*id, inbound, bytes);
  }
}

std::optional<ControllerId> ShareServer::DatagramController(ShareForm form,
                                                            const transport::SocketAddress& peer) {
  const WaitClock::time_point now = WaitClock::now();
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    Controller& c = controllers_[id];
    if (c.used && c.form == form && c.peer == peer) {
      c.lastHeard = ++heard_;
      c.heardAt = now;
      return static_cast<ControllerId>(id);
    }
  }
  const std::optional<ControllerId> place = PlaceForNewController(now);
  if (!place) return std::nullopt;
  Controller& c = controllers_[*place];
  c.used = true;
  c.form = form;
  c.peer = peer;
  c.lastHeard = ++heard_;
  c.heardAt = now;
  transport::FormatAddress(peer, c.name);
  return place;
}

std::optional<ControllerId> ShareServer::PlaceForNewController(WaitClock::time_point now) {
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    if (!controllers_[id].used) return static_cast<ControllerId>(id);
  }
  // The one heard from longest ago among those that may give way.
  std::optional<ControllerId> place;
  std::uint64_t oldest = UINT64_MAX;
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    const auto cid = static_cast<ControllerId>(id);
    if (MayGiveUpPlace(cid, now) && controllers_[id].lastHeard < oldest) {
      oldest = controllers_[id].lastHeard;
      place = cid;
    }
  }
  if (place) Forget(*place);
  return place;
}

bool ShareServer::MayGiveUpPlace(ControllerId id, WaitClock::time_point now) const {
  const Controller& c = controllers_[id];
  // What a controller sent and the line has yet to carry is never dropped
  // for another: a stop among it must arrive.
  if (c.waits() || queue_.waiting(id) != 0 || line_.serves(id)) return false;
  const bool idle = now - c.heardAt >= idleLimit_;
  // An open connection may send again at any moment; only one silent past
  // the limit gives way, whose peer may have slept or lost power.
  if (c.form == ShareForm::Stream && !c.ended) return idle;
  // Datagrams never say a controller has gone, and a stream that ended
  // sends no more: either gives way, but keeps its place for its commands'
  // completions while it has been heard from within the limit.
  return !routes_.Holds(id) || idle;
}

void ShareServer::Accept(Listener& listener) {
  Accepted accepted = AcceptStream(listener.socket);
  if (accepted.stuck) {
    // Read again only once a stream has let its descriptor go: until then
    // the listener would be readable at every wait.
    listener.stuck = true;
    RebuildHandles();
    return;
  }
  if (!accepted.stream) return;
  std::array<char, 64> name{};
  transport::FormatAddress(accepted.stream->peer, name);
  if (!IsAllowed(settings_, accepted.stream->peer)) {
    ++counts_.notAllowed;
    RecordTurnedAway({}, name.data(), protocol::ShareDrop::NotAllowed);
    return;  // closed as it goes
  }
  const WaitClock::time_point now = WaitClock::now();
  const std::optional<ControllerId> place = PlaceForNewController(now);
  if (!place) {
    // No place left: the connection is closed at once, and the controller
    // sees it refused.
    ++counts_.bufferFull;
    RecordTurnedAway({}, name.data(), protocol::ShareDrop::QueueFull);
    return;
  }
  Controller& c = controllers_[*place];
  c = Controller{};
  c.used = true;
  c.form = ShareForm::Stream;
  c.peer = accepted.stream->peer;
  c.stream = std::move(accepted.stream->socket);
  c.name = name;
  c.lastHeard = ++heard_;
  c.heardAt = now;
  RebuildHandles();
}

void ShareServer::ReadStream(ControllerId id) {
  Controller& c = controllers_[id];
  const transport::Received r =
      transport::ReceiveNow(c.stream, c.unread, transport::SocketKind::Stream);
  if (r.status == transport::Received::Status::Nothing) return;
  if (r.status != transport::Received::Status::Data || r.size == 0) {
    // The controller closed its connection, or its sending half, or the
    // connection failed. What it sent before still goes to the line, in
    // order; the place is let go once that is done.
    c.ended = true;
    c.failed = r.status != transport::Received::Status::Data;
    if (!c.splitter.unfinished().empty()) {
      ++counts_.dropped;
      RecordTurnedAway(c.splitter.unfinished(), c.name.data(), protocol::ShareDrop::NoTerminator);
    }
    RebuildHandles();
    return;
  }
  c.lastHeard = ++heard_;
  c.heardAt = WaitClock::now();
  c.unreadFrom = 0;
  c.unreadTo = r.size;
  SplitUnread(id);
}

void ShareServer::SplitUnread(ControllerId id) {
  Controller& c = controllers_[id];
  const bool waited = c.waits();
  const std::span<const std::uint8_t> unread(c.unread.data() + c.unreadFrom,
                                             c.unreadTo - c.unreadFrom);
  c.unreadFrom += c.splitter.Feed(unread, [&](const Inbound& in) {
    // A stream is never answered "command buffer full": a message with no
    // room waits, and the stream with it, as a camera's own stream would
    // fill and hold the sender back.
    if (in.kind == Inbound::Kind::Message && lineAttached() && !queue_.HasRoomFor(id)) {
      return false;
    }
    Take(id, in, in.bytes());
    return true;
  });
  if (c.waits() != waited) RebuildHandles();
}

void ShareServer::SplitWaitingStreams() {
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    if (controllers_[id].used && controllers_[id].waits()) {
      SplitUnread(static_cast<ControllerId>(id));
    }
  }
}

bool ShareServer::EndedAndDone(ControllerId id) const {
  const Controller& c = controllers_[id];
  // One that still reads gets its commands' completions; one whose
  // connection failed gets nothing more.
  return c.used && c.ended && !c.waits() && queue_.waiting(id) == 0 && !line_.serves(id) &&
         (c.failed || !routes_.Holds(id));
}

void ShareServer::LetGoOfEndedStreams() {
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    const auto cid = static_cast<ControllerId>(id);
    Controller& c = controllers_[id];
    if (c.used && c.ended && !c.failed && routes_.Holds(cid)) {
      // Only its commands' completions are still to come: a peer that has
      // closed both ways answers the replies sent since with a reset, and
      // then waits for nothing more. A send of nothing says which, where a
      // read would give the end it gave before.
      try {
        const std::array<std::uint8_t, 1> nothing{};
        transport::SendSome(c.stream, std::span(nothing).first(0));
      } catch (const transport::CSerialException&) {
        c.failed = true;
      }
    }
    if (EndedAndDone(cid)) Forget(cid);
  }
}

void ShareServer::Take(ControllerId id, const Inbound& inbound,
                       std::span<const std::uint8_t> received) {
  Controller& c = controllers_[id];
  switch (inbound.kind) {
    case Inbound::Kind::Dropped:
      ++counts_.dropped;
      RecordTurnedAway(received, c.name.data(), inbound.drop);
      return;
    case Inbound::Kind::Reset: {
      RecordReset(received, c.name.data());
      const Answer answer = ResetReply(inbound.sequence);
      Send(c, answer.data());
      return;
    }
    case Inbound::Kind::Message:
      break;
  }
  if (!lineAttached()) {
    ++counts_.lineGone;
    RecordTurnedAway(received, c.name.data(), protocol::ShareDrop::LineGone);
    return;
  }
  Turn turn;
  turn.controller = id;
  turn.sequence = inbound.sequence;
  turn.message = inbound.message;
  turn.length = inbound.length;
  if (queue_.Offer(turn)) return;
  ++counts_.bufferFull;
  RecordTurnedAway(received, c.name.data(), protocol::ShareDrop::QueueFull);
  const BufferFullBytes full = BufferFullReply(inbound.message[0]);
  if (c.form == ShareForm::Encapsulated) {
    Send(c, EncapsulatedReply(full, inbound.sequence).data());
  } else {
    Send(c, full);
  }
}

void ShareServer::Deliver(RouteOwner to, std::span<const std::uint8_t> reply) {
  if (to.controller >= controllers_.size()) return;
  Controller& c = controllers_[to.controller];
  if (!c.used) return;
  if (c.form == ShareForm::Encapsulated) {
    Send(c, EncapsulatedReply(reply, to.sequence).data());
  } else {
    Send(c, reply);
  }
}

void ShareServer::Send(Controller& c, std::span<const std::uint8_t> bytes) {
  try {
    if (c.form == ShareForm::Stream) {
      // A connection closed both ways takes nothing; it is counted.
      if (c.failed) {
        ++counts_.unsent;
        return;
      }
      const std::optional<std::size_t> sent = transport::SendSome(c.stream, bytes);
      // A controller that does not read its replies loses them, as it
      // would on a camera's own stream; the line does not wait for it.
      if (!sent || *sent != bytes.size()) ++counts_.unsent;
      return;
    }
    const transport::Socket* socket = DatagramSocket(c.form);
    if (!socket || !transport::SendDatagramTo(*socket, c.peer, {}, bytes)) ++counts_.unsent;
  } catch (const transport::CSerialException&) {
    // A controller gone (its port now refused, its connection reset) is no
    // failure of the line.
    ++counts_.unsent;
    if (c.form == ShareForm::Stream) c.failed = true;
  }
}

std::string_view ShareServer::ControllerName(ControllerId controller) const {
  if (controller >= controllers_.size()) return {};
  return controllers_[controller].name.data();
}

void ShareServer::SendDatagram(const Listener& listener, const transport::SocketAddress& peer,
                               std::span<const std::uint8_t> bytes) {
  try {
    if (!transport::SendDatagramTo(listener.socket, peer, {}, bytes)) ++counts_.unsent;
  } catch (const transport::CSerialException&) {
    ++counts_.unsent;
  }
}

void ShareServer::RecordReset(std::span<const std::uint8_t> bytes, std::string_view controller) {
  // Answered here, as the camera's network side answers it: the serial
  // line has no sequence numbers to reset.
  link::ExchangeRecord* record = link_.log().Append(WaitClock::now());
  if (!record) return;
  record->direction = link::Direction::Received;
  record->kind = link::MessageKind::SharedCommand;
  record->outcome = link::RecordOutcome::Passed;
  link::CopyCut(controller, record->sender);
  record->SetBytes(bytes);
}

void ShareServer::RecordTurnedAway(std::span<const std::uint8_t> bytes, std::string_view controller,
                                   protocol::ShareDrop drop) {
  link::ExchangeRecord* record = link_.log().Append(WaitClock::now());
  if (!record) return;
  record->direction = link::Direction::Received;
  record->kind = link::MessageKind::SharedCommand;
  record->outcome = link::RecordOutcome::Dropped;
  record->shareDrop = drop;
  link::CopyCut(controller, record->sender);
  record->SetBytes(bytes);
}

void ShareServer::Forget(ControllerId id) {
  queue_.Forget(id);
  routes_.Forget(id);
  line_.Forget(id);
  const bool stream = controllers_[id].form == ShareForm::Stream;
  controllers_[id] = Controller{};
  if (!stream) return;
  // A descriptor is free again: a stuck listener may take its connection.
  for (std::size_t i = 0; i < listenerCount_; ++i) listeners_[i].stuck = false;
  RebuildHandles();
}

}  // namespace pelmar::share
