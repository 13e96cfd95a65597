// Owners for the OpenSSL objects the program makes: a `unique_ptr` whose
// deleter is the object's own free function, so a handle is owned the moment
// it is obtained and freed exactly once on every path. Any thread (OpenSSL's
// objects are not shared between threads here).
#pragma once

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace tulv::openssl {

template <auto Free>
struct Freer {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

using Key = Owned<EVP_PKEY, &EVP_PKEY_free>;
using DigestContext = Owned<EVP_MD_CTX, &EVP_MD_CTX_free>;
using Certificate = Owned<X509, &X509_free>;
using Extension = Owned<X509_EXTENSION, &X509_EXTENSION_free>;
using Time = Owned<ASN1_TIME, &ASN1_TIME_free>;
using Integer = Owned<ASN1_INTEGER, &ASN1_INTEGER_free>;
using Bignum = Owned<BIGNUM, &BN_free>;
using PrivateKeyInfo = Owned<PKCS8_PRIV_KEY_INFO, &PKCS8_PRIV_KEY_INFO_free>;

}  // namespace tulv::openssl
