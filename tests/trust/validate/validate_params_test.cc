// Validation settings: defaults, the setters that normalise, the ten-value
// form's argument order, and the black-list references the settings hold.
#include <gtest/gtest.h>

#include "support/captured_lines.h"
#include "trust/blacklist/fwcert_black_list.h"
#include "trust/validate/ValidateParams.h"
#include "trust/validate/cert_grace.h"
#include "trust/validate/internal/cert_grace_current.h"

namespace {

// The settings as one row: crl, ocsp, four graces, this/next update checks,
// web flag, size limit.
std::vector<int> row(const ValidateParams &p)
{
    return {p.CRL_validation(),   p.OCSP_validation(),    p.Cert_start_grace(), p.Cert_end_grace(),
            p.Crl_start_grace(),  p.Crl_end_grace(),      p.Check_this_upd(),   p.Check_next_upd(),
            p.Write_crl_to_web(), p.CRL_size_validation()};
}

TEST(ValidateParams, DefaultsLeaveGracesToTheLibrary)
{
    ValidateParams p;
    EXPECT_EQ(row(p), (std::vector<int>{1, 0, -1, -1, -1, -1, 1, 1, 0, 0}));
    EXPECT_EQ(p.Get_BlackList(), nullptr);
    ValidateParams *q = ValidateParams_New();
    EXPECT_EQ(row(*q), row(p));
    ValidateParams_Free(q);
    ValidateParams_Free(nullptr);
}

TEST(ValidateParams, ModesAndFlagsAreNormalised)
{
    struct Case {
        int value, mode, flag;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {5, 1, 1}, {-1, 1, 1}};
    for (const Case &c : cases) {
        ValidateParams p;
        p.Set_crl_validation(c.value);
        p.Set_ocsp_validation(c.value);
        p.Set_check_this_upd(c.value);
        p.Set_check_next_upd(c.value);
        EXPECT_EQ(p.CRL_validation(), c.mode) << c.value;
        EXPECT_EQ(p.OCSP_validation(), c.mode) << c.value;
        EXPECT_EQ(p.Check_this_upd(), c.flag) << c.value;
        EXPECT_EQ(p.Check_next_upd(), c.flag) << c.value;

        ValidateParams_imp imp;
        imp.Set_crl_validation(c.value);
        imp.Set_ocsp_validation(c.value);
        imp.Set_check_this_upd(c.value);
        imp.Set_check_next_upd(c.value);
        EXPECT_EQ(imp.crl_validation, c.mode) << c.value;
        EXPECT_EQ(imp.ocsp_validation, c.mode) << c.value;
        EXPECT_EQ(imp.check_this_upd, c.flag) << c.value;
        EXPECT_EQ(imp.check_next_upd, c.flag) << c.value;
    }
}

TEST(ValidateParams, TenValueFormTakesTheSizeLimitBeforeTheWebFlag)
{
    // The CRL mode is stored as on/off here, unlike its setter; the OCSP
    // mode is kept as given.
    ValidateParams p(2, 5, 10, 20, 30, 40, 7, 0, 4096, 1);
    EXPECT_EQ(row(p), (std::vector<int>{1, 5, 10, 20, 30, 40, 1, 0, 1, 4096}));
    EXPECT_EQ(p.Get_BlackList(), nullptr);

    ValidateParams adopted(new ValidateParams_imp(0, 0, 1, 2, 3, 4, 0, 9, 5, 0));
    EXPECT_EQ(row(adopted), (std::vector<int>{0, 0, 1, 2, 3, 4, 0, 1, 0, 5}));

    ValidateParams copy(p);
    EXPECT_EQ(row(copy), row(p));
    ValidateParams set;
    ValidateParams_Set(&set, &p);
    EXPECT_EQ(row(set), row(p));
    ValidateParams_Set(&set, nullptr);
    ValidateParams_Set(nullptr, &p);
    EXPECT_EQ(row(set), row(p));
}

// The list's count, read by taking a reference and giving it back.
int refs(fwcert_black_list *list)
{
    int count = fwcert_black_list::save(list) - 1;
    fwcert_black_list::free(list);
    return count;
}

TEST(ValidateParams, EachHolderOfTheBlackListKeepsOneReference)
{
    fwcert_black_list *list = new fwcert_black_list(8);
    ASSERT_EQ(list->AddFromString(fwString("0a1b")), 0);
    EXPECT_EQ(refs(list), 1);
    {
        ValidateParams a;
        a.Set_BlackList(list);
        EXPECT_EQ(refs(list), 2);
        a.Set_BlackList(list); // the list it holds already
        EXPECT_EQ(refs(list), 2);
        a.Set(a);
        EXPECT_EQ(refs(list), 2);

        ValidateParams copy(a);
        EXPECT_EQ(copy.Get_BlackList(), list);
        ValidateParams set;
        set.Set(a);
        ValidateParams_imp imp(a);
        EXPECT_EQ(refs(list), 5);

        set.Set(ValidateParams()); // drops the list with the other fields
        EXPECT_EQ(set.Get_BlackList(), nullptr);
        copy.Set_BlackList(nullptr);
        EXPECT_EQ(refs(list), 3);
    }
    // Every holder is gone; the creator's list is still whole.
    EXPECT_EQ(refs(list), 1);
    EXPECT_EQ(list->AddFromString(fwString("0a1c")), 0);
    EXPECT_EQ(fwcert_black_list::free(list), 0);
}

TEST(CertGrace, SettingTheGraceLeavesTheBuiltInValue)
{
    CapturedLines lines;
    fwCertValidate_SetGracePeriod(60);
    EXPECT_EQ(fwCertValidate__GracePeriod(), 60);
    EXPECT_EQ(fwCertValidate_GetDefaultGracePeriod(), 7200);
    EXPECT_TRUE(lines.has("fwCertValidate_SetGracePeriod: 60"));
    fwCertValidate_SetGracePeriod(fwCertValidate_GetDefaultGracePeriod());
    EXPECT_EQ(fwCertValidate__GracePeriod(), 7200);
}

} // namespace
