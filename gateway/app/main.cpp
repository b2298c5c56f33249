/*
 * Entry point: runs the gateway with a connector factory and returns its exit code.
 */
#include "connector_factory.h"
#include "gateway_startup.h"

using namespace zgw;

int main(int argc, char *argv[])
{
    ConnectorFactory factory;
    return runGateway(argc, argv, factory);
}
