// Names of the ICA's revocation-list files.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "cert/dn/fwdn.h"
#include "crypto/md/hv_md.h"
#include "runtime/product/hvfile.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/ica/sic_ica.h"

// A directory counts as a path only when it starts with "/", "./" or "../".
static bool path_like(const std::string &dir)
{
    return dir.starts_with("/") || dir.starts_with("./") || dir.starts_with("../");
}

// A name part as a file name takes it: anything but letters, digits, "-"
// and "_" becomes "_", so a part never leaves the directory.
static std::string file_part(const char *text)
{
    // "R&D Team" becomes "R_D_Team_"; as "." also becomes "_", no part can form "..".
    std::string part(text);
    for (char &c : part)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    // The trailing "_" separates this part from the next one in the file name.
    return part + "_";
}

char *fwca_create_crl_file_name(const char *dir, const fwDN *ca_dn)
{
    if (!dir || !ca_dn) {
        ICA_DEBUG("fwca_create_file_name: no path or dn");
        return nullptr;
    }
    std::string base = dir;
    // Appending changes the verdict only for "", "." and "..", which become "/", "./" and "../"; a
    // name such as "conf" becomes "conf/" and is refused below.
    if (!path_like(base))
        base += "/";
    if (!path_like(base)) {
        ICA_DEBUG("fwca_create_file_name: illegal path");
        return nullptr;
    }
    const char *text = ca_dn->GetStr();
    if (!text || !*text) {
        ICA_DEBUG("fwca_create_file_name: no dn name");
        return nullptr;
    }
    unsigned char md5[16];
    // The result must be the 16-byte MD5 length, or the file gets no name.
    if (hv_md_hashbuf(text, static_cast<unsigned>(strlen(text)), md5, sizeof md5, FW_MD_MD5) != 16) {
        ICA_DEBUG("fwca_create_file_name: failed to create hash");
        return nullptr;
    }
    char hash[7];
    // Only the first 3 digest bytes are used, as 6 hex characters plus the NUL in hash.
    if (bin_to_hex(md5, hash, 3) != 0)
        return nullptr;
    std::string name = "ICA_";
    char part[1024];
    // A missing OU or O is left out but the name is still made: OU "Sales" and O "Example Org"
    // give "ICA_Sales_Example_Org_" followed by the 6 hex characters and ".crl".
    if (ca_dn->GetOU(part, sizeof part) == 0)
        name += file_part(part);
    else
        ICA_DEBUG("fwca_create_file_name: dn without organizationUnitName");
    if (ca_dn->GetO(part, sizeof part) == 0)
        name += file_part(part);
    else
        ICA_DEBUG("fwca_create_file_name: dn without organizationName");
    name += std::string(hash) + ".crl";
    // The buffer has room for both strings plus two more bytes for joining them.
    std::string full(base.size() + name.size() + 2, '\0');
    if (!hvfile_filename(base.c_str(), name.c_str(), full.data(), full.size())) {
        ICA_DEBUG("fwca_create_file_name: name too long");
        return nullptr;
    }
    // The caller frees the copy with free, as fwca_write_crl and fwca_read_crl do.
    char *result = strdup(full.c_str());
    if (!result)
        ICA_DEBUG("fwca_create_file_name: malloc failed");
    return result;
}

int fwca_get_crl_filename(fwString &out)
{
    // The fixed ICA.crl file in the conf directory, the first place fwca_read_internal_crl looks.
    const char *path = fw_filename("conf", "ICA.crl");
    if (!path) {
        ICA_DEBUG("fwca_get_crl_filename: cannot build the file name");
        return -1;
    }
    out.Set(path);
    return 0;
}
