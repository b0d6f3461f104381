<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ServerMaxRequestMB</source>
        <translation>Largest command server request</translation>
    </message>
    <message>
        <source>ServerMaxRequestMBDescription</source>
        <translation>The largest HTTP request body and WebSocket message the command server takes; larger ones are refused</translation>
    </message>
    <message>
        <source>ServerMaxUrlKB</source>
        <translation>Longest command server address</translation>
    </message>
    <message>
        <source>ServerMaxUrlKBDescription</source>
        <translation>The longest path and query of an HTTP request to the command server; longer requests are refused</translation>
    </message>
    <message>
        <source>ServerMaxCommandKB</source>
        <translation>Largest command server command</translation>
    </message>
    <message>
        <source>ServerMaxCommandKBDescription</source>
        <translation>The largest command the command server takes as a WebSocket message; larger ones are refused unread</translation>
    </message>
    <message>
        <source>http://lab-pc:8080</source>
        <translation>http://lab-pc:8080</translation>
    </message>
    <message>
        <source>ServerAllowedOrigins</source>
        <translation>Pages allowed to use the command server</translation>
    </message>
    <message>
        <source>ServerAllowedOriginsDescription</source>
        <translation>Origins of web pages (such as http://lab-pc:8080, comma-separated) besides the server itself that may drive the command server; * allows every page</translation>
    </message>
    <message>
        <source>ServerExchangeFolderMB</source>
        <translation>Exchange folder limit</translation>
    </message>
    <message>
        <source>ServerExchangeFolderMBDescription</source>
        <translation>The files other programs write into the command server's exchange folder, together; a write past it is refused</translation>
    </message>
</context>
</TS>
