/*
 * Runs the client side of a small text protocol from a group of controls on the main window. The
 * edits feed the shared SystemIni settings, and a connect reads its address and port from there,
 * not from the edits. TCPIPInit has to fill the edits before a user works with them. After that
 * the socket's events drive everything: each read is searched for a start text, which sets the
 * port count, and for a timeout text, which fills the results and sends them back. The port count
 * outlives a read, the results do not.
 */
#include "station/TcpClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "foundation/TextUtils.h"
#include "platform/os/Debug.h"
#include "platform/ui/ControlFactory.h"

namespace {

// 1-based position of the first c, 0 when there is none.
int PositionOf(const std::string& text, char c) {
  const size_t at = text.find(c);
  return at == std::string::npos ? 0 : int(at) + 1;
}

// Setting the key to 0 swallows it, and 8 is the backspace, which must pass or nothing typed could
// be corrected. Ranges are not checked here; the connect does that.
void DigitsOnly(char& key) {
  if (!(key >= '0' && key <= '9') && key != 8) key = 0;
}

TEdit* MakeEdit(TComponent* o, TWinControl* p, const char* name, int left, int width) {
  auto* e = Named(new TEdit(o, p), name);
  e->SetBounds(left, 17, width, 21);
  return e;
}

}  // namespace

// The port count is the number of characters between the blank and the plus. In "@START_TEST
// 1234+" the blank is at 12 and the plus at 17, so 17 - 12 - 1 gives 4. Without a plus the
// difference is negative and becomes 0. The upper bound keeps the count within results_, which the
// timeout loop relies on.
int TcpStartTestPortCount(const std::string& text) {
  return std::clamp(PositionOf(text, '+') - PositionOf(text, ' ') - 1, 0, kTcpClientPorts);
}

// Two ports at 0xFFFF give "@TEST_DONE FFFF FFFF+", and a count of 0 gives "@TEST_DONE+". One item
// needs 6 bytes: the blank, four hex digits and the terminator.
std::string TcpTestDoneText(const uint16_t* results, int count) {
  std::string text = "@TEST_DONE";
  for (int i = 0; i < count && i < kTcpClientPorts; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, " %04X", results[i]);
    text += item;
  }
  return text + "+";
}

TcpClientPanel::TcpClientPanel(TComponent* o, TGroupBox* group) : GroupBox_TCPIP(group) {
  GroupBox_TCPIP->SetBounds(510, 64, 494, 46);
  TWinControl* g = GroupBox_TCPIP;
  Edit_IP1 = MakeEdit(o, g, "Edit_IP1", 8, 32);
  Edit_IP2 = MakeEdit(o, g, "Edit_IP2", 44, 32);
  Edit_IP3 = MakeEdit(o, g, "Edit_IP3", 80, 32);
  Edit_IP4 = MakeEdit(o, g, "Edit_IP4", 116, 32);
  Edit_TCPIPPort = MakeEdit(o, g, "Edit_TCPIPPort", 154, 50);
  Button_ConnectTCPIP = MakeButton(o, g, "Button_ConnectTCPIP", "Connect", 210, 16, 64, 23);
  Label_CurrentTCPIPStatus = MakeLabel(o, g, "Label_CurrentTCPIPStatus", "Standby", 280, 20);
  Label_CurrentTCPIPStatus->Font()->SetStyle(fsBold);
  Edit_TCPRcvString = MakeEdit(o, g, "Edit_TCPRcvString", 364, 122);
  Edit_TCPRcvString->SetReadOnly(true);

  // The owner is the window, not this panel, so the socket can outlive the panel. The handlers
  // below capture this, which is why the destructor has to unbind them.
  ClientSocketTCPIP = new TClientSocket(o);
  ClientSocketTCPIP->SetName("ClientSocketTCPIP");
  ClientSocketTCPIP->OnConnecting = [this](TObject* s, TCustomWinSocket* c) { ClientSocketTCPIPConnecting(s, c); };
  ClientSocketTCPIP->OnConnect = [this](TObject* s, TCustomWinSocket* c) { ClientSocketTCPIPConnect(s, c); };
  ClientSocketTCPIP->OnDisconnect = [this](TObject* s, TCustomWinSocket* c) { ClientSocketTCPIPDisconnect(s, c); };
  ClientSocketTCPIP->OnError = [this](TObject* s, TCustomWinSocket* c, TErrorEvent e, int& code) {
    ClientSocketTCPIPError(s, c, e, code);
  };
  ClientSocketTCPIP->OnRead = [this](TObject* s, TCustomWinSocket* c) { ClientSocketTCPIPRead(s, c); };

  Edit_IP1->OnKeyPress = [this](TObject* s, char& k) { Edit_IP1KeyPress(s, k); };
  Edit_IP2->OnKeyPress = [this](TObject* s, char& k) { Edit_IP2KeyPress(s, k); };
  Edit_IP3->OnKeyPress = [this](TObject* s, char& k) { Edit_IP3KeyPress(s, k); };
  Edit_IP4->OnKeyPress = [this](TObject* s, char& k) { Edit_IP4KeyPress(s, k); };
  Edit_TCPIPPort->OnKeyPress = [this](TObject* s, char& k) { Edit_TCPIPPortKeyPress(s, k); };
  Button_ConnectTCPIP->OnClick = Handler(this, &TcpClientPanel::Button_ConnectTCPIPClick);
}

TcpClientPanel::~TcpClientPanel() {
  // The socket belongs to the window and goes with it; nothing of it calls back here again.
  ClientSocketTCPIP->OnConnecting = nullptr;
  ClientSocketTCPIP->OnConnect = nullptr;
  ClientSocketTCPIP->OnDisconnect = nullptr;
  ClientSocketTCPIP->OnError = nullptr;
  ClientSocketTCPIP->OnRead = nullptr;
  // Closed only after the handlers are unbound: a disconnect event raised by the close would
  // otherwise run on a panel that is being destroyed.
  ClientSocketTCPIP->SetActive(false);
}

// SystemIni must be loaded before this call. Until it has run, typed values are not stored,
// because the change handlers are bound only here.
void TcpClientPanel::TCPIPInit() {
  const SYSTEM_INI& s = SystemIni;
  // Filled before the write-back is bound: the values come from the settings already.
  Edit_IP1->SetText(std::to_string(s.IPHigh));
  Edit_IP2->SetText(std::to_string(s.IPMid1));
  Edit_IP3->SetText(std::to_string(s.IPMid2));
  Edit_IP4->SetText(std::to_string(s.IPLow));
  Edit_TCPIPPort->SetText(std::to_string(s.Port));
  Edit_IP1->OnChange = Handler(this, &TcpClientPanel::Edit_IP1Change);
  Edit_IP2->OnChange = Handler(this, &TcpClientPanel::Edit_IP2Change);
  Edit_IP3->OnChange = Handler(this, &TcpClientPanel::Edit_IP3Change);
  Edit_IP4->OnChange = Handler(this, &TcpClientPanel::Edit_IP4Change);
  Edit_TCPIPPort->OnChange = Handler(this, &TcpClientPanel::Edit_TCPIPPortChange);
}

void TcpClientPanel::CloseConnection() {
  if (ClientSocketTCPIP->Active()) ClientSocketTCPIP->SetActive(false);
}

// ---- Key filters and write-back -------------------------------------------------------

void TcpClientPanel::Edit_IP1KeyPress(TObject*, char& key) { DigitsOnly(key); }
void TcpClientPanel::Edit_IP2KeyPress(TObject*, char& key) { DigitsOnly(key); }
void TcpClientPanel::Edit_IP3KeyPress(TObject*, char& key) { DigitsOnly(key); }
void TcpClientPanel::Edit_IP4KeyPress(TObject*, char& key) { DigitsOnly(key); }
void TcpClientPanel::Edit_TCPIPPortKeyPress(TObject*, char& key) { DigitsOnly(key); }

// Runs on every change of the text, so typing 192 into an empty edit stores 1, 19 and 192 in turn.
// An emptied edit keeps the last value in the settings, and a connect then still uses that one.
void TcpClientPanel::WriteBack(TEdit* edit, int32_t& field, const char* key) {
  const std::string text = edit->Text();
  if (text.empty()) return;
  // The field in memory is set first and the result of the file write is ignored, so a failed
  // write still leaves the new value in force for this session.
  field = SignedDecTextToInt(text.c_str(), int(text.size()));
  (void)WriteSystemIniKey("TCP/IP", key, field);
}

void TcpClientPanel::Edit_IP1Change(TObject*) { WriteBack(Edit_IP1, SystemIni.IPHigh, "IPHigh"); }
void TcpClientPanel::Edit_IP2Change(TObject*) { WriteBack(Edit_IP2, SystemIni.IPMid1, "IPMid1"); }
void TcpClientPanel::Edit_IP3Change(TObject*) { WriteBack(Edit_IP3, SystemIni.IPMid2, "IPMid2"); }
void TcpClientPanel::Edit_IP4Change(TObject*) { WriteBack(Edit_IP4, SystemIni.IPLow, "IPLow"); }
void TcpClientPanel::Edit_TCPIPPortChange(TObject*) { WriteBack(Edit_TCPIPPort, SystemIni.Port, "Port"); }

// ---- The connection -------------------------------------------------------------------

void TcpClientPanel::SetStatus(TColor colour, const char* text) {
  Label_CurrentTCPIPStatus->Font()->SetColor(colour);
  Label_CurrentTCPIPStatus->SetCaption(text);
}

// The button is a toggle: while the socket is active a click disconnects and clears the received
// text, otherwise it checks the stored settings and connects.
void TcpClientPanel::Button_ConnectTCPIPClick(TObject*) {
  if (ClientSocketTCPIP->Active()) {
    ClientSocketTCPIP->SetActive(false);
    Edit_TCPRcvString->SetText("");
    return;
  }
  const SYSTEM_INI& s = SystemIni;
  // The typed values are stored as they are; a connect to an impossible address is refused.
  for (int32_t part : {s.IPHigh, s.IPMid1, s.IPMid2, s.IPLow})
    if (part < 0 || part > 255) return SetStatus(clRed, "Error");
  if (s.Port < 1 || s.Port > 65535) return SetStatus(clRed, "Error");
  // With every part held to 0..255 the longest address has 15 characters, so it fits with its
  // terminator.
  char host[32];
  std::snprintf(host, sizeof host, "%d.%d.%d.%d", s.IPHigh, s.IPMid1, s.IPMid2, s.IPLow);
  // Address and port have to be set before the socket is made active, since that starts the
  // connect.
  ClientSocketTCPIP->SetAddress(host);
  ClientSocketTCPIP->SetPort(s.Port);
  ClientSocketTCPIP->SetActive(true);  // the connect proceeds in the background
}

void TcpClientPanel::ClientSocketTCPIPConnecting(TObject*, TCustomWinSocket*) { SetStatus(clBlack, "Connectting"); }

void TcpClientPanel::ClientSocketTCPIPConnect(TObject*, TCustomWinSocket* socket) {
  connected_ = nullptr;
  SetStatus(clGreen, "Connected");
  connected_ = socket;
}

void TcpClientPanel::ClientSocketTCPIPDisconnect(TObject*, TCustomWinSocket*) {
  SetStatus(clBlack, "Disconnect");
  connected_ = nullptr;
}

void TcpClientPanel::ClientSocketTCPIPError(TObject*, TCustomWinSocket*, TErrorEvent, int& errorCode) {
  // By the VCL convention a zero code marks the error as handled, so the component raises no
  // exception for it. The user sees the red label instead.
  errorCode = 0;
  SetStatus(clRed, "Error");
  if (ClientSocketTCPIP->Active()) {
    ClientSocketTCPIP->SetActive(false);
    Edit_TCPRcvString->SetText("");
  }
  connected_ = nullptr;
}

void TcpClientPanel::ClientSocketTCPIPRead(TObject*, TCustomWinSocket* socket) {
  // Each read starts from zeroed results, so the values of an earlier timeout do not carry over.
  // portCount_ is left alone, because the timeout text usually comes in a later read than the
  // start text that set it.
  std::memset(results_, 0, sizeof results_);
  const int n = socket->ReceiveLength();
  if (n > kTcpClientReadMax) {
    Edit_TCPRcvString->SetText("Over Buffer");
    // The waiting bytes go, or the read event would come again for them.
    char discard[1024];
    while (socket->ReceiveBuf(discard, sizeof discard) > 0) {
    }
    return;
  }
  char buffer[kTcpClientReadMax + 1] = {};
  const int got = socket->ReceiveBuf(buffer, n);
  // A failed receive can return a negative count; taking it as 0 gives an empty text instead of a
  // write in front of the buffer.
  buffer[std::max(got, 0)] = '\0';
  // Holds all received bytes, so the searches below also look behind a zero byte. The edit and the
  // debug line take the buffer as a C string and stop at the first one.
  const std::string text(buffer, size_t(std::max(got, 0)));
  Edit_TCPRcvString->SetText(buffer);
  // The extra 64 bytes hold the fixed words and the size: 16 + 256 + 7 + 3 digits + terminator is
  // 283 of 320.
  char line[kTcpClientReadMax + 64];
  std::snprintf(line, sizeof line, "[TCP/IP]Receive:%s, Size:%d", buffer, got);
  plat::DebugOut(line);
  // The start text is handled before the timeout text, so when both arrive in one read the report
  // already has the new port count.
  if (text.find("@START_TEST") != std::string::npos) portCount_ = TcpStartTestPortCount(text);
  if (text.find("@TIME_OUT+") != std::string::npos) {
    for (int i = 0; i < portCount_; ++i) results_[i] = 0xFFFF;
    ReportResultToTCPIPServer();
  }
}

// Sends one result for each port of the last start text. When the socket object is null the report
// is dropped; it is not kept for a later connection.
void TcpClientPanel::ReportResultToTCPIPServer() {
  const std::string text = TcpTestDoneText(results_, portCount_);
  if (TCustomWinSocket* s = ClientSocketTCPIP->Socket()) s->SendText(text);
}
