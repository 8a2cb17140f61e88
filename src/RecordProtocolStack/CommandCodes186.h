#pragma once
// The command codes of the 80186 emulator's records, the first byte of every request, named as the
// emulator names them, and the texts the protocol log gives them. The target's layers build their
// records with these codes and the stand-in emulator answers them.

#include <cstdint>

namespace command186 {

enum Code : std::uint8_t {
    WriteToAddressMatch = 0x02,
    WriteToDataMatch = 0x03,
    WriteMemoryBlock = 0x05,
    ReadMemoryBlock = 0x06,
    FillMemoryBlock = 0x08,
    // Power source and echo, told apart by their second byte.
    TechnologicalCommand = 0x0F,
    WriteBlockToIoSpace = 0x10,
    ReadBlockOfIoSpace = 0x11,
    ScreenReadAddrMatchMemory = 0x12,
    WriteToMemoryByList = 0x15,
    ReadMemoryByList = 0x16,
    DisplayStatusRegisters = 0x28,
    DisplayRunPc = 0x29,
    SetProgramCounter = 0x2B,
    WriteSfrsByList = 0x30,
    ReadSfrsByList = 0x31,
    WriteToRelRegister = 0x32,
    WriteStatusRegisters = 0x38,
    DisplayTraceStatus = 0x40,
    DisplaySequenceOfTraceSamples = 0x41,
    DisplayTraceTstampMode = 0x42,
    WriteTraceTstampMode = 0x43,
    TraceActions = 0x44,
    SearchTrace = 0x45,
    LoadClock = 0x6D,
    ReloadSetup = 0x6E,
    SetCompleteHardSetup = 0x6F,
    FastDownload = 0x90,
    BinaryLoad = 0x91,
    FastDump = 0x94,
    FastTraceDump = 0x95,
    FastTransmitionStatus = 0x98,
    FirmwareControl = 0x99,
    Reset = 0xA0,
    Stop = 0xA3,
    SingleStep = 0xA4,
    ResetAndGo = 0xA5,
    Go = 0xA6,
    GoTillNextLine = 0xA7,
    GetStatus = 0xA9,
    DisplayTimeElapsed = 0xAB,
    SetAdditionalAttributes = 0xAC,
    DisplayProcessorConfig = 0xAE,
    DisplayOneTraceRecord = 0xB0,
    DisplayTraceStatusRecord = 0xB1,
    DisplaySequenceOfTraceRecords = 0xB2,
    SearchTraceRecords = 0xB3,
    MapperGeneralCommand = 0xBE,
    SetIceConfiguration = 0xC0,
    DisplayIceConfigInfo = 0xCC,
    DisplayIceInfo = 0xCD,
    ReadPcbConfiguration = 0xCE,
    WritePcbConfiguration = 0xCF,
    IceVariableCommand = 0xE0,
    SetTerminalMode = 0xEE,
};

// What a TraceActions record asks for: its second byte is always TraceActionsLead, its third the action.
inline constexpr std::uint8_t TraceActionsLead = 0x01;
// Followed by nothing but SearchTraceByMask, which is followed by the count, the cycle-group mask and the
// first sample, 16 bits each.
inline constexpr std::uint8_t ClearTraceBuffer = 0x00, RecordTraceOn = 0x01, RecordTraceOff = 0x02,
                              SearchTraceByMask = 0x07;

struct Name {
    Code code;
    const char* text;
};

// In the order the log looks them up. The run-control names are padded so that their markers line up
// in column 58 of the log.
inline constexpr Name NAMES[] = {
    {WriteToAddressMatch, "WRITE TO ADDRESS MATCH"},
    {WriteToDataMatch, "WRITE TO DATA MATCH"},
    {WriteMemoryBlock, "WRITE MEMORY BLOCK"},
    {ReadMemoryBlock, "READ MEMORY BLOCK"},
    {FillMemoryBlock, "FILL MEMORY BLOCK"},
    {TechnologicalCommand, "TECHNOLOGICAL COMMAND"},
    {ScreenReadAddrMatchMemory, "SCREEN/READ ADDR_MATCH MEMORY"},
    {WriteToMemoryByList, "WRITE TO MEMORY BY LIST"},
    {ReadMemoryByList, "READ MEMORY BY LIST"},
    {WriteBlockToIoSpace, "WRITE BLOCK TO IO SPACE"},
    {ReadBlockOfIoSpace, "READ BLOCK OF IO SPACE"},
    {DisplayStatusRegisters, "DISPLAY STATUS REGISTERS"},
    {DisplayRunPc, "DISPLAY RUN_PC"},
    {WriteStatusRegisters, "WRITE STATUS REGISTERS"},
    {SetProgramCounter, "SET PROGRAM COUNTER"},
    {WriteSfrsByList, "WRITE SFRs BY LIST"},
    {ReadSfrsByList, "READ SFRs BY LIST"},
    {WriteToRelRegister, "WRITE TO REL_REGISTER"},
    {DisplayTraceStatus, "DISPLAY TRACE STATUS"},
    {DisplaySequenceOfTraceSamples, "DISPLAY SEQUENCE OF TRACE SAMPLES"},
    {DisplayTraceTstampMode, "DISPLAY TRACE TSTAMP MODE"},
    {WriteTraceTstampMode, "WRITE TRACE TSTAMP MODE"},
    {TraceActions, "TRACE ACTIONS"},
    {SearchTrace, "SEARCH TRACE"},
    {LoadClock, "LOAD CLOCK"},
    {ReloadSetup, "RELOAD SETUP"},
    {SetCompleteHardSetup, "SET COMPLETE HARD SETUP"},
    {FastDownload, "FAST DOWNLOAD"},
    {BinaryLoad, "BINARY LOAD"},
    {FastDump, "FAST DUMP"},
    {FastTraceDump, "FAST TRACE DUMP"},
    {FastTransmitionStatus, "FAST TRANSMITION STATUS"},
    {FirmwareControl, "FIRMWARE CONTROL LOAD/CHECK/SWITCH"},
    {Reset, "RESET                                                    ***** RESET"},
    {Stop, "STOP                                                     ***** STOP"},
    {SingleStep, "SINGLE STEP                                              ***** SINGLE STEP"},
    {ResetAndGo, "RESET AND GO"},
    {Go, "GO                                                       ***** GO"},
    {GoTillNextLine, "GO TILL NEXT LINE"},
    {GetStatus, "GET STATUS"},
    {DisplayTimeElapsed, "DISPLAY TIME ELAPSED"},
    {SetAdditionalAttributes, "SET ADDITIONAL ATTRIBUTES"},
    {DisplayProcessorConfig, "DISPLAY PROCESSOR CONFIG"},
    {DisplayOneTraceRecord, "DISPLAY ONE TRACE SAMPLE (RECORD)"},
    {DisplayTraceStatusRecord, "DISPLAY TRACE STATUS"},
    {DisplaySequenceOfTraceRecords, "DISPLAY SEQUENCE OF TRACE SAMPLES (RECORDS)"},
    {SearchTraceRecords, "SEARCH TRACE"},
    {MapperGeneralCommand, "MAPPER GENERAL COMMAND"},
    {SetIceConfiguration, "SET ICE CONFIGURATION"},
    {DisplayIceConfigInfo, "DISPLAY ICE CONFIG INFO"},
    {DisplayIceInfo, "DISPLAY ICE INFO"},
    {ReadPcbConfiguration, "RD PCB  CONFIGURATION"},
    {WritePcbConfiguration, "WR PCB  CONFIGURATION"},
    {IceVariableCommand, "ICE VARIABLE COMMAND"},
    {SetTerminalMode, "SET TEMINAL MODE"},
};

} // namespace command186
