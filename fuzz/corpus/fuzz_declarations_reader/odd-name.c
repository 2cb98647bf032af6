unsigned char SDmy char//[]={0x01};
unsigned char SLmy char//[]={0x02};