#pragma once
// A link whose module runs on another machine under the remote module server: every link operation is
// one request over one TCP connection, and the server performs it on the module it opened by name.
//
// Request: length (u32, 1 + payload), operation code (u8), payload. Reply: length (u32), that many bytes.
// All integers little-endian.

#include "core/OrvCom.h"
#include "core/TcpSocket.h"

#include <cstdint>
#include <mutex>
#include <vector>

class OrvComTCP : public OrvCom {
public:
    // Operation codes; those below 128 need an open remote module.
    enum Code : std::uint8_t {
        VERSION = 2,
        OPEN = 3,
        CLOSE = 4,
        IS_OPENED = 5,
        RESET = 6,
        PARAM_COUNT = 7,
        PARAM_GET_NAME = 8,
        PARAM_GET_VALUE = 9,
        PARAM_SET = 10,
        TXRX = 11,
        TX = 12,
        RX = 13,
        SERVER_CALL = 14,
        LAST_ERROR = 15,
        RX_NO_WAIT = 16,
        OPEN_MODULE = 129,
        CLOSE_MODULE = 130,
        GREETING = 255
    };
    // From this server version on a transmission is not answered.
    static constexpr int UNANSWERED_TX_VERSION = 230;
    // The largest transmission that travels inside one send-and-receive request.
    static constexpr int TXRX_LIMIT = 4096;
    // The longest reply to a request that does not receive link data: texts and numbers.
    static constexpr int TEXT_REPLY_LIMIT = 4096;

    OrvComTCP();
    ~OrvComTCP() override;

    int Version() override;
    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    int Open() override;
    int Close() override;
    int IsOpened() override;
    int Reset() override;
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;
    // Empty without asking the server when the last reception was complete; "Connection to KivServer2
    // lost" when the server does not answer.
    void LastError(char* buffer) override;

    // Connects and greets the server; 0 also when the greeting is not answered with a 16-bit version.
    virtual int ConnectServer(const char* host, int port);
    virtual int DisconnectServer();
    virtual int IsServerConnected();
    // The server's handle of the named module (0: not opened); 0 while a module is open.
    virtual int OpenRemoteModule(const char* name);
    // 1 when the server closed the module.
    virtual int CloseRemoteModule();
    virtual int GetRemoteModule();
    virtual int ServerCall(int a, int b);

    int serverVersion() const { return serverVersion_; }
    // The bound of every read from the server, in seconds (5 by default).
    void setTimeout(int seconds) { socket_.setTimeout(seconds); }

private:
    // One exchange. False when nothing or too little came back; a reply longer than `replyLimit` ends the
    // connection instead of being read. The reply is in reply_ / replyLength_.
    bool request(Code code, const std::vector<unsigned char>& payload, int replyLimit, bool answered = true);
    int replyByte();
    int replyInt();
    int replyText(char* buffer);
    int receivedData(int size, unsigned char* buffer, bool countsZero);
    void dropConnection();

    bool connected_ = false;
    int remoteModule_ = 0;
    std::vector<unsigned char> buffer_;
    int replyLength_ = -1;
    TcpSocket socket_{5};
    std::recursive_mutex mutex_;
    bool errorShortcut_ = true;
    int serverVersion_ = 0;
    bool askForError_ = true;
};
