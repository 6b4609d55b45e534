// tarnwick2syslog: forwards a firewall's logs, read over LEA, to a syslog
// server.
#include "app/engine/TarnwickMain.h"

int main(int argc, char **argv)
{
    return Tarnwick::Main(argc, argv);
}
