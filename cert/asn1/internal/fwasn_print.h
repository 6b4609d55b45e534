// The pieces of the printed layout shared by the ASN.1 types: SEQUENCE and
// SEQUENCE OF frames, field lines, and the text of the TLS library's values.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "cert/asn1/fwasn_name.h"
#include "cert/asn1/fwasn_type.h"
#include "cert/asn1/internal/fwasn_items.h"

// "SEQUENCE { " and its closing brace; "SEQUENCE/SET OF {" and " }".
void fwasn__seq_open(fwAsnPrinter &out, int indent);
void fwasn__seq_close(fwAsnPrinter &out, int indent);
void fwasn__list_open(fwAsnPrinter &out, int indent);
void fwasn__list_close(fwAsnPrinter &out, int indent);
// The start of a field's line, "  name   ", before the field's own text;
// the line of a field without a value, "  name  -- void --".
void fwasn__field(fwAsnPrinter &out, int indent, const char *name);
void fwasn__void(fwAsnPrinter &out, int indent, const char *name);

void fwasn__print_int(fwAsnPrinter &out, const ASN1_INTEGER *value);
void fwasn__print_oid(fwAsnPrinter &out, const ASN1_OBJECT *value);
// Strings of text between quotes, other strings and bit strings in hex.
void fwasn__print_string(fwAsnPrinter &out, const ASN1_STRING *value);
void fwasn__print_any(fwAsnPrinter &out, const ASN1_TYPE *value);
void fwasn__print_algor(fwAsnPrinter &out, const X509_ALGOR *value, int indent);
void fwasn__print_name(fwAsnPrinter &out, const FWASN_NAME *value, int indent);
// A CHOICE: the chosen alternative's name and value, its void line when it
// has no value, nothing when none is chosen.
void fwasn__print_choice(fwAsnPrinter &out, const fwasn__choice &choice, int number, const ASN1_TYPE *value,
                         int indent);
