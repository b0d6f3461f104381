<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ServerMode</source>
        <translation>Pull files from other computers</translation>
    </message>
    <message>
        <source>BroadcastAddress</source>
        <translation>Discovery broadcast address</translation>
    </message>
    <message>
        <source>BroadcastAddressDescription</source>
        <translation>Where the datagrams that find other computers go: 255.255.255.255, the broadcast address of one network, or the address of one computer</translation>
    </message>
    <message>
        <source>DiscoveryPort</source>
        <translation>Discovery UDP port</translation>
    </message>
    <message>
        <source>PeerHttpPort</source>
        <translation>HTTP port of other computers</translation>
    </message>
    <message>
        <source>PeerHttpPortDescription</source>
        <translation>The command server port of the computers files are pulled from</translation>
    </message>
</context>
</TS>
