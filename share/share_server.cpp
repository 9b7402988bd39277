#include "share/share_server.h"

#include <algorithm>

#include "share/share_answer.h"
#include "transport/serial_exception.h"

namespace pelmar::share {
namespace {

// Stream bytes taken per read; the splitter keeps what a message needs.
constexpr std::size_t kStreamChunk = 64;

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
    handles_[handleCount_++] = listeners_[i].socket.get();
  }
  for (const Controller& c : controllers_) {
    if (c.used && c.form == ShareForm::Stream) handles_[handleCount_++] = c.stream.get();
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
      if (c.used && c.form == ShareForm::Stream && c.stream.get() == handle) {
        ReadStream(static_cast<ControllerId>(id));
      }
    }
  }
  line_.OnTime(WaitClock::now());
  if (lineAttached()) StartNextTurn();
}

void ShareServer::StartNextTurn() {
  // A turn that ends at once (its answer was already there) frees the line
  // for the next.
  while (!line_.busy()) {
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
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    Controller& c = controllers_[id];
    if (c.used && c.form == form && c.peer == peer) {
      c.lastHeard = ++heard_;
      return static_cast<ControllerId>(id);
    }
  }
  // A free place, or the datagram controller heard from longest ago with
  // nothing waiting: datagrams never say a controller has gone.
  std::optional<ControllerId> place;
  for (std::size_t id = 0; id < controllers_.size() && !place; ++id) {
    if (!controllers_[id].used) place = static_cast<ControllerId>(id);
  }
  if (!place) {
    std::uint64_t oldest = UINT64_MAX;
    for (std::size_t id = 0; id < controllers_.size(); ++id) {
      const Controller& c = controllers_[id];
      const auto cid = static_cast<ControllerId>(id);
      if (c.form == ShareForm::Stream || queue_.waiting(cid) != 0 || routes_.Holds(cid) ||
          line_.serves(cid)) {
        continue;
      }
      if (c.lastHeard < oldest) {
        oldest = c.lastHeard;
        place = cid;
      }
    }
    if (!place) return std::nullopt;
    Forget(*place);
  }
  Controller& c = controllers_[*place];
  c.used = true;
  c.form = form;
  c.peer = peer;
  c.lastHeard = ++heard_;
  transport::FormatAddress(peer, c.name);
  return place;
}

void ShareServer::Accept(const Listener& listener) {
  std::optional<AcceptedStream> accepted = AcceptStream(listener.socket);
  if (!accepted) return;
  std::array<char, 64> name{};
  transport::FormatAddress(accepted->peer, name);
  if (!IsAllowed(settings_, accepted->peer)) {
    ++counts_.notAllowed;
    RecordTurnedAway({}, name.data(), protocol::ShareDrop::NotAllowed);
    return;  // closed as it goes
  }
  for (std::size_t id = 0; id < controllers_.size(); ++id) {
    Controller& c = controllers_[id];
    if (c.used) continue;
    c = Controller{};
    c.used = true;
    c.form = ShareForm::Stream;
    c.peer = accepted->peer;
    c.stream = std::move(accepted->socket);
    c.name = name;
    c.lastHeard = ++heard_;
    RebuildHandles();
    return;
  }
  // No place left: the connection is closed at once, and the controller
  // sees it refused.
  ++counts_.bufferFull;
  RecordTurnedAway({}, name.data(), protocol::ShareDrop::QueueFull);
}

void ShareServer::ReadStream(ControllerId id) {
  Controller& c = controllers_[id];
  std::array<std::uint8_t, kStreamChunk> chunk{};
  const transport::Received r =
      transport::ReceiveNow(c.stream, chunk, transport::SocketKind::Stream);
  if (r.status == transport::Received::Status::Nothing) return;
  if (r.status != transport::Received::Status::Data || r.size == 0) {
    // The controller closed its connection, or it failed.
    Forget(id);
    return;
  }
  c.lastHeard = ++heard_;
  c.splitter.Feed(std::span<const std::uint8_t>(chunk.data(), r.size), [&](const Inbound& in) {
    if (controllers_[id].used) Take(id, in, in.bytes());
  });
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
      const std::optional<std::size_t> sent = transport::SendSome(c.stream, bytes);
      // A controller that does not read its replies loses them, as it
      // would on a camera's own stream; the line does not wait for it.
      if (!sent || *sent != bytes.size()) ++counts_.unsent;
      return;
    }
    const transport::Socket* socket = DatagramSocket(c.form);
    if (!socket || !transport::SendDatagramTo(*socket, c.peer, {}, bytes)) ++counts_.unsent;
  } catch (const transport::CSerialException&) {
    // A controller gone (its port now refused) is no failure of the line.
    ++counts_.unsent;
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
  if (stream) RebuildHandles();
}

}  // namespace pelmar::share
