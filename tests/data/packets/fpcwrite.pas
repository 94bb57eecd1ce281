{ Writes two small data packets with Free Pascal's own TBufDataset writer, for reader tests. }
program fpcwrite;

{$mode objfpc}{$H+}

uses
  SysUtils, DB, BufDataset, XMLDatapacketReader;

procedure WritePacket(const FileName: string; WithDate: Boolean);
var
  Data: TBufDataset;
begin
  Data := TBufDataset.Create(nil);
  try
    Data.FieldDefs.Add('ID', ftInteger);
    Data.FieldDefs.Add('CODE', ftString, 15);
    Data.FieldDefs.Add('PRICE', ftFloat);
    Data.FieldDefs.Add('ACTIVE', ftBoolean);
    Data.FieldDefs.Add('NOTE', ftMemo);
    if WithDate then
      Data.FieldDefs.Add('DAY', ftDateTime);
    Data.CreateDataset;
    Data.Append;
    Data.FieldByName('ID').AsInteger := 1;
    Data.FieldByName('CODE').AsString := 'A&B <1>';
    Data.FieldByName('PRICE').AsFloat := 12.5;
    Data.FieldByName('ACTIVE').AsBoolean := True;
    Data.FieldByName('NOTE').AsString := 'line 1'#13#10'line 2';
    if WithDate then
      Data.FieldByName('DAY').AsDateTime := EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0);
    Data.Post;
    Data.Append;
    Data.FieldByName('ID').AsInteger := 2;
    Data.Post;
    Data.SaveToFile(FileName, dfXML);
  finally
    Data.Free;
  end;
end;

begin
  WritePacket(ParamStr(1), False);
  WritePacket(ParamStr(2), True);
end.
