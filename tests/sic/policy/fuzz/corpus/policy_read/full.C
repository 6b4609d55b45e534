#!Format 2.0
[Configuration]
name: seed
version: 5301
[Host groups]
gws: gw1, "cn=gw 2,o=acme"
[Port groups]
p: 18184 18187
[Service mappings]
m: mine=4000
[Service groups]
s: lea, mine
[Method groups]
c: sslca asym_sslca
[Outbound rules]
ME ; gws ; p ; s ; c, fwn1
[Inbound rules]
ANY ; ANY ; 18184 ; lea ; sslca, fwn1
