// The relay's own wire forms: a small writer of the compact binary set form
// (tokens, a balanced code tree, the dictionary and the bit stream), the
// sslca messages that travel before TLS and around the revocation exchange,
// and a buffered reader of a blocking socket. Written apart from the
// library's coder so that the library's reader is what these bytes check.
#pragma once

#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/util/hvBinBuf.h"
#include "sic/sic_conn_test_support.h"

// An attribute set: a name and named values, each itself a set (a text
// value is a set of that name without attributes).
// The names and the values stand in two vectors of the same length: a
// vector may hold the set's own type before it is complete, a pair may not.
struct RelaySet {
    std::string name;
    std::vector<std::string> attr_names;
    std::vector<RelaySet> attr_values;

    RelaySet &put(const std::string &attr, RelaySet value)
    {
        attr_names.push_back(attr);
        attr_values.push_back(std::move(value));
        return *this;
    }
};

// Bytes as a set value: lowercase hex digits, the last byte first.
inline RelaySet relay_binary(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = bytes.size(); i-- > 0;) {
        text += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        text += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return RelaySet{text, {}, {}};
}

// The compact binary form of the set. Every value is sent in full (no
// name references); the code tree is balanced over the distinct tokens in
// the order they first occur, which any correct reader accepts.
inline std::string relay_encode(const RelaySet &set)
{
    const std::string open(1, '\x01'), close(1, '\x02');
    std::vector<std::string> stream, distinct;
    std::function<void(const RelaySet &)> walk = [&](const RelaySet &s) {
        stream.push_back(open);
        stream.push_back(s.name);
        for (size_t i = 0; i < s.attr_names.size(); ++i) {
            stream.push_back(s.attr_names[i]);
            walk(s.attr_values[i]);
        }
        stream.push_back(close);
    };
    walk(set);
    for (const std::string &t : stream)
        if (std::find(distinct.begin(), distinct.end(), t) == distinct.end())
            distinct.push_back(t);

    std::vector<std::string> codes(distinct.size()); // '0'/'1' paths from the root
    std::string dict;
    std::function<void(size_t, size_t, const std::string &)> tree = [&](size_t lo, size_t hi,
                                                                        const std::string &path) {
        if (hi - lo == 1) {
            const std::string &t = distinct[lo];
            if (t.empty())
                dict += "\x03\x0a";
            for (char c : t) {
                if (c >= 1 && c <= 3) {
                    dict += '\x03';
                    dict += char(c + 10);
                } else {
                    dict += c;
                }
            }
            codes[lo] = path;
            return;
        }
        const size_t mid = lo + (hi - lo) / 2;
        dict += '\x02';
        tree(lo, mid, path + "0");
        dict += '\x01';
        tree(mid, hi, path + "1");
    };
    tree(0, distinct.size(), "");
    dict += '\x01';

    std::string bits;
    for (const std::string &t : stream)
        bits += codes[size_t(std::find(distinct.begin(), distinct.end(), t) - distinct.begin())];
    const size_t d = (bits.size() + 15) / 8;
    std::string data(d, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            data[i / 8] = char(data[i / 8] | (1 << (i % 8)));
    const char len[4] = {char(d), char(d >> 8), char(d >> 16), char(d >> 24)};
    return dict + std::string(len, 4) + data;
}

// A set message: the encoded set behind its 4-byte big-endian length.
inline std::string relay_message(const RelaySet &set)
{
    const std::string body = relay_encode(set);
    return be32(uint32_t(body.size())) + body;
}

// A DN entry of the certificate's subject.
inline RelaySet relay_dn_entry(const Bytes &cert_der)
{
    const unsigned char *p = cert_der.data();
    X509 *x = d2i_X509(nullptr, &p, long(cert_der.size()));
    unsigned char *der = nullptr;
    const int n = x ? i2d_X509_NAME(X509_get_subject_name(x), &der) : -1;
    X509_free(x);
    std::string dn = n > 0 ? std::string(reinterpret_cast<char *>(der), size_t(n)) : std::string();
    OPENSSL_free(der);
    return RelaySet{}.put("dn_len", relay_binary(be32(uint32_t(dn.size())))).put("", relay_binary(dn));
}

// The messages the relay sends.
inline std::string relay_ca_list(const Bytes &ca_der)
{
    return relay_message(RelaySet{"client_ca_list", {}, {}}.put("", relay_dn_entry(ca_der)));
}
inline std::string relay_ca_cert_req()
{
    return relay_message(RelaySet{"client_ca_cert_req", {}, {}});
}
inline std::string relay_ca_list_finish()
{
    return relay_message(RelaySet{"sslca_ca_list_finish", {}, {}});
}
inline std::string relay_server_ca_cert(const Bytes &ca_der)
{
    return relay_message(RelaySet{"sslca_server_ca_cert", {}, {}}.put(
        "ca_cert", relay_binary(std::string(ca_der.begin(), ca_der.end()))));
}
// A request for the CA's list of the peer's certificate, the relay holding
// none (date 0).
inline std::string relay_crl_req(const Bytes &peer_cert_der)
{
    RelaySet entry;
    entry.put("dn", relay_dn_entry(peer_cert_der)).put("crl_date", relay_binary(be32(0)));
    return relay_message(RelaySet{"client_crl_req", {}, {}}.put("crl_req", RelaySet{}.put("", entry)));
}
// An answer that neither asks for nor hands over a list.
inline std::string relay_crl_answer(const char *name)
{
    return relay_message(RelaySet{name, {}, {}}.put("crl_req", RelaySet{}).put("crl_answer", RelaySet{}));
}

// A leaf text of an encoded set as the dictionary holds it, for finding a
// message's name or value in received bytes.
inline bool relay_has_token(const std::string &bytes, const std::string &token)
{
    return bytes.find(token) != std::string::npos;
}

// Reads exact byte counts from a socket while a loop runs: the pump is
// called between attempts (it runs the event loop of the other end).
struct RelayReader {
    int fd;
    std::function<bool(const std::function<bool()> &)> run_until;
    std::string held;

    // The next n bytes; fewer when the peer closed or the deadline passed.
    std::string take(size_t n)
    {
        run_until([&] {
            held += read_all_nonblock(fd);
            return held.size() >= n;
        });
        std::string out = held.substr(0, n);
        held.erase(0, out.size());
        return out;
    }
    uint32_t take_int()
    {
        const std::string b = take(4);
        if (b.size() < 4)
            return 0xFFFFFFFF;
        return uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 | uint32_t(uint8_t(b[2])) << 8 |
               uint8_t(b[3]);
    }
    // A length-prefixed text or set message; empty on a short read.
    std::string take_sized()
    {
        const uint32_t n = take_int();
        return n > 1000000 ? std::string() : take(n);
    }
};
