#!Format 1.0
