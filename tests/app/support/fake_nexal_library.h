#pragma once

#include "app/engine/TarnwickEngine.h"
#include "app/library/NexalLibrary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

// A stand-in for the Nexal library: records each call and returns what the
// test set up. Handles are addresses of private bytes, never dereferenced.
class FakeNexalLibrary : public Tarnwick::NexalLibrary {
    static inline char handles_[5] = {};

public:
    struct ServerEntity {
        uint16_t port;
        uint16_t authPort;
        uint32_t address;
        int32_t authType;
        std::string entitySicName;
    };
    struct SessionRequest {
        std::string fileName;
        int32_t position;
    };
    struct Timer {
        uint32_t delayMs;
        Tarnwick::NexalTimerCallback callback;
        void *argument;
    };

    static inline _NexalEnv *const environment = reinterpret_cast<_NexalEnv *>(&handles_[0]);
    static inline _NexalEntity *const client = reinterpret_cast<_NexalEntity *>(&handles_[1]);
    static inline _NexalEntity *const server = reinterpret_cast<_NexalEntity *>(&handles_[2]);
    static inline _NexalSession *const logSession = reinterpret_cast<_NexalSession *>(&handles_[3]);
    static inline _NexalSession *const auditSession = reinterpret_cast<_NexalSession *>(&handles_[4]);

    // What the calls answer.
    int32_t version = 6000;
    int32_t errorCode = 0;
    bool refuseEnvironment = false;
    bool refuseClient = false;
    bool refuseServer = false;
    bool refuseLogSession = false;
    bool refuseAuditSession = false;
    bool mainLoopThrows = false;      // a standard exception out of the event loop
    bool loopLosesConnection = false; // the loop ends both sessions as a lost connection does
    bool namesThrow = false;          // a standard exception out of AttributeName
    std::map<int32_t, std::string> attributeNames;
    uint64_t namesStamp = 0; // what AttributeNamesStamp answers; 0: names are read every record
    std::map<int32_t, std::string> resolvedTexts; // by the value's first byte
    int32_t endReason = PeerEnded;                // what SessionEndReason answers
    int32_t demuxFailure = 0;                     // what SessionDemuxFailure answers
    int32_t sicErrorCode = 0;                     // 0: no SIC error
    std::string sicErrorText;
    std::string sicErrorStep;                               // the step that failed and why, beside the error
    Tarnwick::NexalSignalCallback signalCallback = nullptr; // set while signals are watched
    Tarnwick::NexalWarningSink warningSink = nullptr;       // set while a sink is installed
    int callsWithoutSink = 0; // checks and starts, which may warn, made while no sink was installed
    // What ConnectionHeard answers: whether the session has a connection,
    // whether it is up and whether the log server sent anything on it.
    bool hasConnection = true;
    bool connectionUp = true;
    Heard logServerHeard = Heard::Nothing;
    // The start-up checks: what each refuses (the name, file, directory or
    // method) with its reason; anything else passes.
    std::map<std::string, std::string> checkRefusals;
    // The own certificate a certificate file that passes holds: valid from
    // 2020 to 2100.
    OwnCertificate ownCertificate{"CN=tarnwick,O=site", 1577836800, 4102444800};

    // Called in each pause, as a signal that comes in it would be.
    std::function<void()> onPause;
    // What the calls received, in order.
    std::vector<std::string> calls;
    std::string sicName;
    std::string certificateFile;
    std::string serverCaSha1;
    std::string sharedLocalPath;
    std::string handedFile; // the checked certificate file Init was handed, by name; empty: none
    std::string handedSicName;
    std::vector<ServerEntity> servers;
    std::vector<SessionRequest> sessions;
    std::vector<Timer> timers;

    int32_t GetSdkVersion() override { return version; }
    int32_t Errno() override { return errorCode; }

    bool CheckSicName(const std::string &name, std::string &why) override
    {
        return Check("sic " + name, why);
    }

    // A file that passes is handed back marked with its name and SIC name
    // (nothing read or decoded), for Init to show what it was given.
    bool CheckCertificateFile(const std::string &file, const std::string &sicName, std::string &path,
                              std::string &why, OwnCertificate &own, NexalCheckedCert &checked) override
    {
        path = file;
        own = ownCertificate;
        if (!Check("certificate " + file, why))
            return false;
        checked.path = file;
        checked.sic_name = sicName;
        return true;
    }

    bool CheckServerCaSha1(const std::string &text, std::string &why) override
    {
        return Check("ca sha1 " + text, why);
    }

    bool CheckLocalDirectory(const std::string &directory, std::string &why) override
    {
        return Check("directory " + directory, why);
    }

    bool CheckPutKeyFile(const std::string &method, std::string &path, std::string &why) override
    {
        path = method + ".keys";
        return Check("putkey " + method, why);
    }

    // Refused as "putkey directory <method>"; the directory is the
    // working one.
    bool CheckPutKeyDirectory(const std::string &method, std::string &directory, std::string &why) override
    {
        directory = ".";
        return Check("putkey directory " + method, why);
    }

    // Refused as "session cache <type>"; the directory is the product
    // directory's, as the library names it.
    bool CheckSessionCache(int32_t authType, std::string &directory, std::string &why) override
    {
        directory = "/opt/product/database";
        return Check("session cache " + std::to_string(authType), why);
    }

    const char *ErrnoText(int32_t code) override
    {
        static const std::map<int32_t, std::string> texts = {
            {0, "NO Error"}, {1, "Unknown Error"}, {12, "Failed to malloc"}};
        const auto found = texts.find(code);
        return found != texts.end() ? found->second.c_str() : nullptr;
    }

    _NexalEnv *Init(const char *sic, const char *certificate, const char *caSha1, const char *localPath,
                    NexalCheckedCert checked) override
    {
        calls.push_back("init");
        callsWithoutSink += warningSink == nullptr;
        handedFile = checked.path;
        handedSicName = checked.sic_name;
        sicName = sic;
        certificateFile = certificate;
        serverCaSha1 = caSha1;
        sharedLocalPath = localPath;
        return refuseEnvironment ? nullptr : environment;
    }

    _NexalEntity *InitClientEntity(_NexalEnv *) override
    {
        calls.push_back("client");
        return refuseClient ? nullptr : client;
    }

    _NexalEntity *InitServerEntity(_NexalEnv *, uint16_t port, uint16_t authPort, uint32_t address,
                                   int32_t authType, const char *entitySicName) override
    {
        calls.push_back("server");
        servers.push_back({port, authPort, address, authType, entitySicName});
        return refuseServer ? nullptr : server;
    }

    _NexalSession *NewSuspendedSession(_NexalEntity *, _NexalEntity *, const char *fileName,
                                       int32_t position) override
    {
        calls.push_back(std::string("session ") + fileName);
        sessions.push_back({fileName, position});
        if (std::string(fileName) == "fw.log")
            return refuseLogSession ? nullptr : logSession;
        return refuseAuditSession ? nullptr : auditSession;
    }

    void ResumeSession(_NexalSession *session) override { calls.push_back("resume " + Name(session)); }
    void SetErrno(int32_t code) override { errorCode = code; }
    void SetWarningSink(Tarnwick::NexalWarningSink sink) override { warningSink = sink; }
    void SuspendSessionRead(_NexalSession *session) override { calls.push_back("suspend " + Name(session)); }
    void DeliverSessionRead(_NexalSession *session) override { calls.push_back("deliver " + Name(session)); }
    void EndSession(_NexalSession *session) override { calls.push_back("end " + Name(session)); }
    int32_t SessionEndReason(_NexalSession *) override { return endReason; }
    int32_t SessionDemuxFailure(_NexalSession *) override { return demuxFailure; }

    bool SicError(_NexalSession *, int32_t &code, std::string &text) override
    {
        code = sicErrorCode;
        text = sicErrorText;
        return sicErrorCode != 0;
    }
    bool SicErrorStep(_NexalSession *, std::string &step) override
    {
        step = sicErrorStep;
        return sicErrorCode != 0 && !sicErrorStep.empty();
    }

    bool ConnectionHeard(_NexalSession *session, bool &connected, Heard &heard) override
    {
        calls.push_back("heard " + Name(session));
        connected = connectionUp;
        heard = logServerHeard;
        return hasConnection;
    }

    void WatchSignals(_NexalEnv *, std::initializer_list<int>,
                      Tarnwick::NexalSignalCallback callback) override
    {
        signalCallback = callback;
    }
    void UnwatchSignals(_NexalEnv *) override { signalCallback = nullptr; }
    void PauseUnlessSignalled(unsigned int seconds) override
    {
        calls.push_back("pause " + std::to_string(seconds));
        if (onPause)
            onPause();
    }

    void StartKeepAlive(_NexalSession *session, int32_t intervalMs) override
    {
        calls.push_back("keepalive " + Name(session) + " " + std::to_string(intervalMs));
    }

    void MainLoop(_NexalEnv *) override
    {
        calls.push_back("mainloop");
        if (mainLoopThrows)
            throw std::bad_alloc();
        if (loopLosesConnection) {
            // After the log server spoke: its records were read.
            endReason = CommIsDead;
            logServerHeard = Heard::Datagram;
            Tarnwick::TarnwickEngine::LeaEndHandler(logSession);
            Tarnwick::TarnwickEngine::LeaEndHandler(auditSession);
        }
    }

    void Schedule(_NexalEnv *, uint32_t delayMs, Tarnwick::NexalTimerCallback callback,
                  void *argument) override
    {
        calls.push_back("schedule " + std::to_string(delayMs));
        timers.push_back({delayMs, callback, argument});
    }

    void Deschedule(_NexalEnv *, Tarnwick::NexalTimerCallback callback, void *argument) override
    {
        calls.push_back("deschedule");
        std::erase_if(timers,
                      [&](const Timer &t) { return t.callback == callback && t.argument == argument; });
    }

    void DestroyEntity(_NexalEntity *entity) override
    {
        calls.push_back(entity == client ? "destroy client" : "destroy server");
    }

    void DestroyEnvironment(_NexalEnv *) override { calls.push_back("destroy environment"); }

    const char *AttributeName(_NexalSession *, int32_t attributeId) override
    {
        if (namesThrow)
            throw std::bad_alloc();
        const auto found = attributeNames.find(attributeId);
        return found != attributeNames.end() ? found->second.c_str() : nullptr;
    }

    uint64_t AttributeNamesStamp(_NexalSession *) override { return namesStamp; }

    std::string_view ResolveField(_NexalSession *, const Tarnwick::LeaField &field) override
    {
        const auto found = resolvedTexts.find(field.value[0]);
        return found != resolvedTexts.end() ? std::string_view(found->second) : std::string_view();
    }

    // Fires the pending timer as the event loop would: it is gone once called.
    void FireTimer()
    {
        const Timer timer = timers.front();
        timers.erase(timers.begin());
        timer.callback(timer.argument);
    }

private:
    // Records the check and answers it from checkRefusals.
    bool Check(const std::string &what, std::string &why)
    {
        calls.push_back("check " + what);
        callsWithoutSink += warningSink == nullptr;
        const auto found = checkRefusals.find(what);
        if (found == checkRefusals.end())
            return true;
        why = found->second;
        return false;
    }

    std::string Name(_NexalSession *session) const
    {
        return session == logSession ? "log" : session == auditSession ? "audit" : "?";
    }
};
