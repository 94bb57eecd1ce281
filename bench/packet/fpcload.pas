{ Loads a data packet with Free Pascal's TBufDataset and prints the time LoadFromFile took. }
program fpcload;

{$mode objfpc}{$H+}

uses
  SysUtils, DB, BufDataset, XMLDatapacketReader;

var
  Data: TBufDataset;
  Started: QWord;
begin
  Data := TBufDataset.Create(nil);
  try
    Started := GetTickCount64;
    Data.LoadFromFile(ParamStr(1), dfXML);
    WriteLn(GetTickCount64 - Started, ' ms, ', Data.RecordCount, ' rows');
  finally
    Data.Free;
  end;
end.
