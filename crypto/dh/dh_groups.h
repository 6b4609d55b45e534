// Named Diffie-Hellman groups: a process-wide table that maps a group name
// to its modulus, generator, default private-key length and IKE group
// number. It starts as the built-in table and may be replaced by groups
// loaded from configuration objects.
#pragma once

struct fwset;
class fwDhParams_imp;

// Bytes of a length in bits, rounded up without overflow; 0 below 1 bit.
inline int dh_bits_to_bytes(int bits)
{
    return bits > 0 ? bits / 8 + (bits % 8 != 0) : 0;
}

// A copy of one group, looked up by name.
class fwDhParams {
public:
    // The first group of exactly that name; a non-zero priv_bits replaces
    // the group's default private-key length. Unknown name: not OK.
    fwDhParams(const char *name, int priv_bits);
    ~fwDhParams();
    fwDhParams(const fwDhParams &) = delete;
    fwDhParams &operator=(const fwDhParams &) = delete;

    // Modulus and generator, big-endian, and their lengths in bytes.
    const unsigned char *Mod() const;
    int ModLen() const;
    const unsigned char *Gen() const;
    int GenLen() const;
    int PrivBits() const;
    // Bytes of PrivBits(), rounded up; 0 for a length below 1.
    int PrivBytes() const { return dh_bits_to_bytes(PrivBits()); }
    bool OK() const;
    const char *Name() const;
    void Herror() const;

private:
    fwDhParams_imp *imp_;
};

// Replaces the group table by the groups the objects describe (a
// null-ended array); objects of types other than the three known ones are
// passed over. 0, or -1 with no group known at all.
int LoadAllDHGroups(fwset **objs);
// Frees a loaded table; no group is known until the next load. The built-in
// table is never freed.
void DestroyDHP();

// The display name of an IKE group number: the fixed names of the standard
// groups, else the first table group of that number named "isakmp..." or
// "Group ..."; null when there is none.
const char *FindIKEDHGroupByGrpNum(int group);
// The IKE number of the first such table group with a modulus of that many
// bytes; -1 when there is none.
int FindIKEDHGroupByModSize(int bytes);
