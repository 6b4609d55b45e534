// A certificate's subject against the directory names a root CA constrains
// its chains to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trust/validate/internal/validation_steps.h"
#include "trust/validate/trust_tool_certs.h"

namespace {

// A root CA with name constraints of the texts: "dns:" texts become DNS
// names, the others directory names.
struct ConstrainedRoot {
    fwGeneralNames names;
    fwRootCA *root;

    explicit ConstrainedRoot(const std::vector<std::string> &texts, fwCert *cert)
    {
        for (const std::string &text : texts) {
            // rfind at position 0 only tests for the prefix: "dns:example.test" takes the first
            // branch, and its name starts four characters in, just after "dns:".
            if (text.rfind("dns:", 0) == 0) {
                fwGeneralName name(fwGN_DNS, text.c_str() + 4, static_cast<int>(text.size() - 4));
                names.Add(&name);
            } else {
                fwDN dn(text.c_str());
                fwGeneralName name(&dn);
                names.Add(&name);
            }
        }
        // With no texts, a null names pointer is passed, so the root has no constraints at all
        // rather than an empty set of them.
        root = new fwRootCA("constrained", cert, 0, 0, 255, nullptr, 0, texts.empty() ? nullptr : &names, 0);
    }
    // The root is released with fwFreePKobj when the struct ends, which here is once per case of
    // the loop.
    ~ConstrainedRoot() { fwFreePKobj(root); }
};

// -987 marks a subject outside every directory name. One matching name among several is enough,
// and DNS names alone do not admit the subject.
TEST(NameConstraints, SubjectMustLieUnderADirectoryName)
{
    struct Case {
        std::vector<std::string> constraints;
        int rc;
    };
    // The certificate's subject is CN=host.example.test, OU=Gateways, O=Example.
    const Case cases[] = {
        {{}, 0},
        {{"O=Example"}, 0},
        {{"OU=Gateways,O=Example"}, 0},
        {{"CN=host.example.test,OU=Gateways,O=Example"}, 0},
        {{"OU=Servers,O=Example"}, -987},
        {{"O=Other"}, -987},
        {{"OU=Servers,O=Example", "O=Other", "OU=Gateways,O=Example"}, 0},
        {{"dns:example.test"}, -987},
        {{"dns:example.test", "O=Example"}, 0},
    };
    ToolCerts tool;
    auto ca = cert_of(tool.self_signed(test_key("rsa2048"), "/CN=Constrained Root"));
    auto cert = cert_of(tool.self_signed(test_key("rsa1024"), "/O=Example/OU=Gateways/CN=host.example.test"));
    for (const Case &c : cases) {
        // The cases have no labels, so the trace names a case by its count of constraints and its
        // first one.
        SCOPED_TRACE(testing::Message() << c.constraints.size() << " constraints, first "
                                        << (c.constraints.empty() ? "-" : c.constraints[0]));
        // A fresh root for each case, so each case's constraints are built and freed on their own.
        ConstrainedRoot root(c.constraints, ca.get());
        EXPECT_EQ(fwValidateNameConstraints(root.root, cert.get()), c.rc);
    }
}

TEST(NameConstraints, MissingRootOrSubjectIsBadInput)
{
    ToolCerts tool;
    auto ca = cert_of(tool.self_signed(test_key("rsa2048"), "/CN=Constrained Root"));
    auto cert = cert_of(tool.self_signed(test_key("rsa1024"), "/O=Example/CN=host"));
    ConstrainedRoot unconstrained({}, ca.get());
    ConstrainedRoot constrained({"O=Example"}, ca.get());
    // A null root is -1000 whatever the certificate.
    EXPECT_EQ(fwValidateNameConstraints(nullptr, cert.get()), -1000);
    // Without constraints nothing is asked of the certificate.
    EXPECT_EQ(fwValidateNameConstraints(unconstrained.root, nullptr), 0);
    // A null certificate is an error only when there are constraints to check it against.
    EXPECT_EQ(fwValidateNameConstraints(constrained.root, nullptr), -1000);
}

} // namespace
