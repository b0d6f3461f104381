<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Generic</name>
    <message>
        <source>ChannelIndex</source>
        <translation>Channel index</translation>
    </message>
    <message>
        <source>RRDetector</source>
        <translation>RR detector</translation>
    </message>
</context>
<context>
    <name>RRAlgorithm</name>
    <message>
        <source>PeakDetector</source>
        <translation>Peak detectior</translation>
    </message>
</context>
</TS>
