// The Win32 serial port against a stand-in driver: what Wine does not do as
// Windows does (refuse a rate, refuse a port another program holds, a write
// that never drains) and what it cannot show (the calls made and their order).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "transport/serial/serial_port.h"
#include "transport/serial/win32/serial_calls.h"
#include "transport/serial_exception.h"

namespace pelmar::transport {
namespace {

// One driver with one port; each call is logged and may be told to fail.
struct FakeDriver {
  // Names in the order called. Tests compare the whole list or only its last entry, and may clear
  // it to look at one step alone.
  std::vector<std::string> calls;
  std::string openedName;
  DWORD openedAccess = 0;
  // Starts at a value other than the 0 the exclusive open is checked for, so an open that recorded
  // nothing cannot pass.
  DWORD openedShare = 99;
  DWORD openedDisposition = 0;
  // What FakeGetCommState hands out; each accepted FakeSetCommState replaces it, while a refused
  // one leaves it as it was.
  DCB state{};
  COMMTIMEOUTS timeouts{};
  std::vector<DCB> statesSet;
  std::vector<COMMTIMEOUTS> timeoutsSet;
  DWORD queueIn = 0;
  DWORD queueOut = 0;
  DWORD purgeFlags = 0;
  DWORD writeGoes = MAXDWORD;  // bytes a write takes before its time-out
  DWORD failCreateFile = 0;
  DWORD failCreateEvent = 0;
  DWORD failSetCommStateAboveRate = 0;  // refuse rates above this one
  // Port and event handles counted together: each successful create adds one and each close takes
  // one off, so 0 after a close means as many closed as made.
  int handlesOpen = 0;
};

// The Win32 signatures leave no room for a context argument, so the fakes reach the running test's
// FakeDriver through this pointer. It is null outside SetUp and TearDown, and a fake called then
// would dereference null.
FakeDriver* driver = nullptr;
// Made-up values that differ from both failure values, nullptr and INVALID_HANDLE_VALUE. They are
// only handed back to the fakes, which do not look at them.
const HANDLE kPortHandle = reinterpret_cast<HANDLE>(0x4242);
const HANDLE kEventHandle = reinterpret_cast<HANDLE>(0x4343);

BOOL Fail(DWORD code) {
  ::SetLastError(code);
  return FALSE;
}

HANDLE WINAPI FakeCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD, HANDLE) {
  driver->calls.push_back("CreateFileA");
  // Recorded before the failure check, so a test can still see which name a refused open asked
  // for.
  driver->openedName = name;
  driver->openedAccess = access;
  driver->openedShare = share;
  driver->openedDisposition = disposition;
  if (driver->failCreateFile != 0) {
    ::SetLastError(driver->failCreateFile);
    return INVALID_HANDLE_VALUE;
  }
  ++driver->handlesOpen;
  return kPortHandle;
}
BOOL WINAPI FakeCloseHandle(HANDLE) {
  driver->calls.push_back("CloseHandle");
  --driver->handlesOpen;
  return TRUE;
}
HANDLE WINAPI FakeCreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                              LPCSTR name) {
  driver->calls.push_back("CreateEventA");
  EXPECT_TRUE(manualReset);
  EXPECT_FALSE(initialState);
  EXPECT_EQ(name, nullptr);
  if (driver->failCreateEvent != 0) {
    ::SetLastError(driver->failCreateEvent);
    // CreateEventA reports failure with a null handle, unlike CreateFileA, which gives
    // INVALID_HANDLE_VALUE.
    return nullptr;
  }
  ++driver->handlesOpen;
  return kEventHandle;
}
BOOL WINAPI FakeGetCommState(HANDLE, LPDCB dcb) {
  driver->calls.push_back("GetCommState");
  // Windows wants the length filled in by the caller. It has to be checked here, before the copy
  // below overwrites the whole structure.
  EXPECT_EQ(dcb->DCBlength, sizeof(DCB));
  *dcb = driver->state;
  return TRUE;
}
BOOL WINAPI FakeSetCommState(HANDLE, LPDCB dcb) {
  driver->calls.push_back("SetCommState");
  // With the limit at 115200, a rate of 115200 is still accepted and 921600 is refused. A refusal
  // returns before anything is stored, so statesSet holds accepted settings only.
  if (driver->failSetCommStateAboveRate != 0 && dcb->BaudRate > driver->failSetCommStateAboveRate) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  driver->statesSet.push_back(*dcb);
  driver->state = *dcb;
  return TRUE;
}
BOOL WINAPI FakeSetupComm(HANDLE, DWORD in, DWORD out) {
  driver->calls.push_back("SetupComm");
  driver->queueIn = in;
  driver->queueOut = out;
  return TRUE;
}
BOOL WINAPI FakeGetCommTimeouts(HANDLE, LPCOMMTIMEOUTS t) {
  driver->calls.push_back("GetCommTimeouts");
  *t = driver->timeouts;
  return TRUE;
}
BOOL WINAPI FakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS t) {
  driver->calls.push_back("SetCommTimeouts");
  driver->timeouts = *t;
  driver->timeoutsSet.push_back(*t);
  return TRUE;
}
BOOL WINAPI FakePurgeComm(HANDLE, DWORD flags) {
  driver->calls.push_back("PurgeComm");
  driver->purgeFlags = flags;
  return TRUE;
}
BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  driver->calls.push_back("WriteFile");
  EXPECT_EQ(overlapped, nullptr);
  *written = count < driver->writeGoes ? count : driver->writeGoes;
  // A write cut short by its time-out still succeeds on Windows; only the count tells. With
  // writeGoes at 2, a 6-byte message gives TRUE and 2 written.
  return TRUE;
}
BOOL WINAPI FakeReadFile(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED overlapped) {
  driver->calls.push_back("ReadFile");
  EXPECT_EQ(overlapped, nullptr);
  *got = 0;
  // Success with no bytes is how Windows answers a read whose time-outs expire on an empty queue.
  return TRUE;
}

// Filled by position, so the order must follow SerialCalls. The get and set fakes for the state
// share a signature, as do those for the time-outs, so swapping a pair would still compile.
const SerialCalls kFakeCalls{FakeCreateFile,      FakeCloseHandle,     FakeCreateEvent,
                             FakeGetCommState,    FakeSetCommState,    FakeSetupComm,
                             FakeGetCommTimeouts, FakeSetCommTimeouts, FakePurgeComm,
                             FakeWriteFile,       FakeReadFile};

// A port as a driver might leave it: 19200 7E2 with RTS/CTS and XON/XOFF,
// DTR and RTS as handshake lines, reads that wait for ever.
DCB FoundState() {
  DCB dcb{};
  // FakeGetCommState copies this structure over the caller's, length included, so it must be right
  // here too.
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 19200;
  dcb.fBinary = TRUE;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = TRUE;
  dcb.fDsrSensitivity = TRUE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

class SerialPortWin32 : public ::testing::Test {
 protected:
  // Runs on a new fixture for each test, so logs and counters start empty. A test changes `fake`
  // afterwards, before the call it wants to influence.
  void SetUp() override {
    fake.state = FoundState();
    fake.timeouts = COMMTIMEOUTS{0, 0, 0, 0, 0};
    driver = &fake;
  }
  // The ports are locals of the test bodies, so their destructors have already closed through the
  // fakes when the pointer is cleared.
  void TearDown() override { driver = nullptr; }

  // The code of the CSerialException that `action` raises; 0 for none.
  template <typename Action>
  static std::uint32_t RaisedCode(Action action) {
    // Only CSerialException becomes a code; an exception of another type passes through and fails
    // the test.
    try {
      action();
    } catch (const CSerialException& e) {
      return e.errorCode;
    }
    return 0;
  }

  FakeDriver fake;
};

TEST_F(SerialPortWin32, OpensTheNumberedDeviceExclusivelyAt8N1WithoutFlowControl) {
  CSerialPort port(kFakeCalls);
  port.Open(3, 9600);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(fake.openedName, "\\\\.\\COM3");
  EXPECT_EQ(fake.openedAccess, DWORD{GENERIC_READ | GENERIC_WRITE});
  EXPECT_EQ(fake.openedShare, 0u);
  EXPECT_EQ(fake.openedDisposition, DWORD{OPEN_EXISTING});
  // Exactly one accepted setting, and an assertion that stops the test, because the next line
  // indexes the list.
  ASSERT_EQ(fake.statesSet.size(), 1u);
  const DCB& set = fake.statesSet[0];
  EXPECT_EQ(set.BaudRate, 9600u);
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutxDsrFlow);
  EXPECT_FALSE(set.fDsrSensitivity);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  // What the port had of its own stays.
  EXPECT_EQ(set.fDtrControl, DWORD{DTR_CONTROL_HANDSHAKE});
  EXPECT_EQ(set.fRtsControl, DWORD{RTS_CONTROL_HANDSHAKE});
  EXPECT_EQ(set.XoffChar, 0x13);
  EXPECT_EQ(port.lineRate(), 9600u);
  EXPECT_TRUE(port.hasCancelEntry());
}

TEST_F(SerialPortWin32, PreparesSmallQueuesAndReadsThatReturnAtOnce) {
  fake.timeouts = COMMTIMEOUTS{0, 0, 0, 7, 70};  // write time-outs left by another program
  CSerialPort port(kFakeCalls);
  port.Open(5, 9600);
  // Drops the calls made by Open, so the comparison below sees those of PrepareForExchanges alone.
  fake.calls.clear();
  PrepareForExchanges(port);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"SetupComm", "GetCommTimeouts", "SetCommTimeouts"}));
  EXPECT_EQ(fake.queueIn, 128u);
  EXPECT_EQ(fake.queueOut, 128u);
  // In Win32 this interval with both read totals at 0 makes a read return at once with whatever
  // has already arrived.
  EXPECT_EQ(fake.timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(fake.timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(fake.timeouts.ReadTotalTimeoutConstant, 0u);
  port.PurgeInput();
  EXPECT_EQ(fake.purgeFlags, DWORD{PURGE_RXCLEAR});
}

TEST_F(SerialPortWin32, PortHeldByAnotherProgramRaisesAndStaysClosed) {
  fake.failCreateFile = ERROR_ACCESS_DENIED;
  CSerialPort port(kFakeCalls);
  EXPECT_EQ(RaisedCode([&] { port.Open(4, 9600); }), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(port.IsOpen());
  // The failed open is the sole call: no event is made and no handle is closed, since there is
  // none.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"CreateFileA"}));
}

TEST_F(SerialPortWin32, EventThatCannotBeMadeClosesThePortAndRaisesItsCode) {
  fake.failCreateEvent = ERROR_NOT_ENOUGH_MEMORY;
  CSerialPort port(kFakeCalls);
  EXPECT_EQ(RaisedCode([&] { port.Open(4, 9600); }), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_FALSE(port.IsOpen());
  // The port's handle was counted before the event failed, so 0 shows that it was closed again.
  EXPECT_EQ(fake.handlesOpen, 0);
}

TEST_F(SerialPortWin32, RefusedRateRaisesWhereSettingsApplyWithThePortLeftOpenAndQuiet) {
  fake.failSetCommStateAboveRate = 115200;
  CSerialPort port(kFakeCalls);
  EXPECT_EQ(RaisedCode([&] { port.Open(6, 921600); }), DWORD{ERROR_INVALID_PARAMETER});
  // Nothing follows the refused setting, not even a close. The time-outs checked below must
  // therefore have been set before it.
  EXPECT_EQ(fake.calls.back(), "SetCommState");
  EXPECT_TRUE(port.IsOpen());
  // The port left open reads without waiting, and its writes are bounded.
  EXPECT_EQ(fake.timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(fake.timeouts.ReadTotalTimeoutConstant, 0u);
  // A write constant and multiplier both at 0 would mean no write time-out at all.
  EXPECT_NE(fake.timeouts.WriteTotalTimeoutConstant, 0u);
  std::uint8_t buffer[8];
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
  // The next "Open" closes it first.
  port.Open(6, 9600);
  EXPECT_EQ(port.lineRate(), 9600u);
}

TEST_F(SerialPortWin32, CloseLeavesThePortAsOpenFoundIt) {
  // Five different values, so that two fields swapped while saving or restoring would show up.
  const COMMTIMEOUTS found{50, 10, 1000, 5, 500};
  fake.timeouts = found;
  {
    CSerialPort port(kFakeCalls);
    port.Open(2, 9600);
    PrepareForExchanges(port);
  }  // the destructor closes
  EXPECT_EQ(fake.handlesOpen, 0);
  // At least one setting comes from Open and one from the close; the last entry is the one that
  // puts the found state back.
  ASSERT_GE(fake.statesSet.size(), 2u);
  const DCB& restored = fake.statesSet.back();
  EXPECT_EQ(restored.BaudRate, 19200u);
  EXPECT_EQ(restored.ByteSize, 7);
  EXPECT_EQ(restored.Parity, EVENPARITY);
  EXPECT_TRUE(restored.fOutxCtsFlow);
  EXPECT_TRUE(restored.fInX);
  const COMMTIMEOUTS& t = fake.timeoutsSet.back();
  EXPECT_EQ(t.ReadIntervalTimeout, found.ReadIntervalTimeout);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, found.ReadTotalTimeoutMultiplier);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, found.ReadTotalTimeoutConstant);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, found.WriteTotalTimeoutMultiplier);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, found.WriteTotalTimeoutConstant);
  // The settings need a live handle, so they go back before this last close.
  EXPECT_EQ(fake.calls.back(), "CloseHandle");
}

TEST_F(SerialPortWin32, WriteThatNeverDrainsIsBoundedByLineTimeAndRaisesTheTimeOut) {
  CSerialPort port(kFakeCalls);
  port.Open(2, 9600);
  PrepareForExchanges(port);
  // A byte takes 1.04 ms at 9600 bit/s: 2 ms each, rounded up, and the margin.
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutMultiplier, 2u);
  // Windows allows multiplier times bytes plus constant: for the 6-byte message below, 2 x 6 + 500
  // = 512 ms.
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutConstant, 500u);
  // The caller still sees no write time-outs of its own.
  EXPECT_EQ(port.GetTimeouts().writeTotalTimeoutConstant, 0u);
  fake.writeGoes = 2;
  const std::uint8_t message[6] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  EXPECT_EQ(RaisedCode([&] { port.Write(message, sizeof message); }), DWORD{ERROR_TIMEOUT});
}

TEST_F(SerialPortWin32, WriteUnderTimeOutsOfItsOwnGivesTheCountWritten) {
  CSerialPort port(kFakeCalls);
  port.Open(2, 1200);
  SerialTimeouts timeouts = port.GetTimeouts();
  // At 1200 bit/s a byte of 10 bits takes about 8.3 ms, so 20 ms has room for two whole bytes of
  // the six. The short count is then a result the caller asked for, not an error.
  timeouts.writeTotalTimeoutConstant = 20;
  port.SetTimeouts(timeouts);
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutConstant, 20u);
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutMultiplier, 0u);
  fake.writeGoes = 2;
  const std::uint8_t message[6] = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
  EXPECT_EQ(port.Write(message, sizeof message), 2u);
}

// Windows numbers ports beyond COM255 (and the probe of the list stops
// there): every number is the system's to refuse or open.
TEST_F(SerialPortWin32, EveryNumberReachesTheSystemAsItsDeviceName) {
  CSerialPort port(kFakeCalls);
  // The last number is the largest a 32-bit int holds. The same port object is opened again each
  // time without a Close between.
  for (int number : {256, 4096, 2147483647}) {
    port.Open(number, 9600);
    EXPECT_EQ(fake.openedName, "\\\\.\\COM" + std::to_string(number));
    EXPECT_TRUE(port.IsOpen()) << number;
  }
  // Set while the port is still open from the loop above, so IsOpen being false below shows that a
  // failed Open does not keep the earlier port.
  fake.failCreateFile = ERROR_FILE_NOT_FOUND;
  for (int number : {0, -3}) {
    EXPECT_EQ(RaisedCode([&] { port.Open(number, 9600); }), DWORD{ERROR_FILE_NOT_FOUND}) << number;
    EXPECT_EQ(fake.openedName, "\\\\.\\COM" + std::to_string(number));
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(SerialPortWin32, CallsOnAClosedPortRaise) {
  CSerialPort port(kFakeCalls);
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(RaisedCode([&] { port.Read(buffer, sizeof buffer); }), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(RaisedCode([&] { port.Write(buffer, sizeof buffer); }), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(RaisedCode([&] { port.PurgeInput(); }), DWORD{ERROR_INVALID_HANDLE});
  port.Close();  // on a closed port: nothing
  // The empty log shows that the three refused calls and the Close were settled without reaching
  // the driver.
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace pelmar::transport
