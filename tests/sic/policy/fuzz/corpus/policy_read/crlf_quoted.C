#!Format 2.0
[Inbound rules]
"cn=a, o=\"b, c\"" ; ANY ; ANY ; ANY ; deny