// The scaffolding of the sslca loopback runs: the gateways' files made
// once per test process from the build's test keys, the definitions of one
// end over a directory of its own, and an end of a run that knows its
// peer's SIC name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "auth/frame/frame_methods_support.h"
#include "support/sslca_pair.h"

inline const SslcaPairPki &sslca_pair_pki()
{
    static const SslcaPairPki *made = new SslcaPairPki(NEXAL_TEST_KEY_DIR);
    return *made;
}

// One end of a run and the SIC name its peer record carries.
struct SslcaPairEnd : MethodRun {
    std::string peer;
};

// One gateway's definitions over a directory of its own.
struct SslcaSide {
    const SslcaGateway *gw;
    TempDir dir;
    SSLcaDef *defs;

    // must_use: the CA's list this side reads, as its must-use path.
    SslcaSide(const SslcaGateway *g, int scheme, int session_cache = 0, const Bytes *must_use = nullptr)
        : gw(g), defs(SslcaPairPki::defs(g, scheme, dir.path(), session_cache))
    {
        if (defs && must_use)
            set_must_use_crl_path(defs, write_file(dir, "must_use.crl", *must_use).c_str());
    }
    ~SslcaSide() { sic_sslca_Free(defs); }

    // The revocation-list files the exchange wrote into the directory.
    std::vector<std::string> written_crls() const
    {
        std::vector<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().extension() == ".crl" && entry.path().filename() != "must_use.crl")
                out.push_back(entry.path().string());
        return out;
    }
};
