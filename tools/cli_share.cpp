#include "tools/cli_share.h"

#include "panel/share_camera.h"
#include "tools/cli_host.h"
#include "transport/port_choice.h"

namespace pelmar::tools {
namespace {

// What sharing says in pelmar-cli: where it listens and when it has the
// line again on `out`, why it could not start or had to end in `messages`.
// It also looks for a lost line's device, as wait-port does, while it is gone.
class CliShareVoice final : public panel::ShareVoice, public panel::HostClient {
 public:
  CliShareVoice(panel::Station& station, panel::Host& host, const std::string& applicationName,
                std::ostream& out, std::ostream& messages, const std::function<void()>& writeTrace)
      : panel_(station.panel),
        lostPort_(station.lostPort),
        host_(host),
        applicationName_(applicationName),
        out_(out),
        messages_(messages),
        writeTrace_(writeTrace) {}
  ~CliShareVoice() { host_.Forget(*this); }
  CliShareVoice(const CliShareVoice&) = delete;
  CliShareVoice& operator=(const CliShareVoice&) = delete;

  void SetShare(panel::ShareCamera& share) { share_ = &share; }
  // The line failed in a way no lost device explains: the share is over.
  bool ended() const { return ended_; }

  void NoSerialLine() override {
    // Only a serial line is shared: a network camera takes its controllers
    // itself.
    messages_ << applicationName_
              << ": share needs a serial port; a network camera serves its "
                 "controllers itself\n";
  }
  bool CannotListen(const share::ListenFailure& failure, const std::string& reason,
                    bool /*offer*/) override {
    messages_ << applicationName_ << ": cannot listen for controllers on " << failure.where << ": "
              << reason << '\n';
    return false;
  }
  void Listening(const share::ShareServer& server) override {
    for (const std::string& text : server.ListeningTexts()) out_ << "sharing on " << text << '\n';
    out_.flush();
  }
  void Stopped() override {}
  void NetworkCameraOpened() override {
    NoSerialLine();
    ended_ = true;
  }
  bool LineFailed(const transport::CSerialException& error) override {
    writeTrace_();
    // As the panel's own rule for a device gone away says: closed at once,
    // said once, opened again with the same settings when it is back.
    lostPort_.OnPortFailure(error);
    if (lostPort_.deviceGone()) {
      host_.HearDeviceChanges(*this, true);
      return true;
    }
    messages_ << applicationName_ << ": the shared line failed: " << panel::ShareErrorText(error)
              << '\n';
    ended_ = true;
    return false;
  }
  void LineTaken() override {
    host_.HearDeviceChanges(*this, false);
    out_ << "sharing again on " << transport::PortName(*panel_.openedChoice()) << '\n';
    out_.flush();
  }

  // HostClient: the lost line's device may be back.
  void OnDevicesChanged() override {
    if (lostPort_.deviceGone() && lostPort_.ReopenLostPort() && share_) share_->FollowLine();
  }

 private:
  panel::Panel& panel_;
  panel::LostPort& lostPort_;
  panel::Host& host_;
  const std::string& applicationName_;
  std::ostream& out_;
  std::ostream& messages_;
  const std::function<void()>& writeTrace_;
  panel::ShareCamera* share_ = nullptr;
  bool ended_ = false;
};

void PrintShareCounts(const share::ShareCounts& counts, std::ostream& out) {
  out << "shared: " << counts.dropped << " dropped, " << counts.notAllowed << " not allowed, "
      << counts.bufferFull << " answered \"command buffer full\", " << counts.unsent
      << " answers not taken";
  if (counts.lineGone != 0) out << ", " << counts.lineGone << " unanswered while the line was gone";
  if (counts.tooLate != 0) out << ", " << counts.tooLate << " answered too late for their turn";
  out << '\n';
}

}  // namespace

bool ServeShare(panel::Station& station, const share::ShareSettings& settings,
                const std::string& applicationName, std::ostream& out, std::ostream& messages,
                const std::function<void()>& writeTrace) {
  CliHost host(writeTrace);
  CliShareVoice voice(station, host, applicationName, out, messages, writeTrace);
  panel::ShareCamera share(station, host, voice, settings);
  voice.SetShare(share);
  if (!share.OnShareCamera(true)) return false;
  // Only the wait is pelmar-cli's: when sharing follows the line, waits for
  // it and ends is ShareCamera's, as in the windows.
  while (!voice.ended() && host.WaitOnce()) {
  }
  PrintShareCounts(share.counts(), out);
  return !voice.ended();
}

}  // namespace pelmar::tools
